import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState } from "react";
import { Link } from "react-router";
import { toast } from "react-toastify";
import Button from "../components/Button";
import Input from "../components/Input";
import Toggle from "../components/Toggle";
import { addWord, getTopics, toggleTopic } from "../commands";
import { pageTop } from "../layout";

const DEFAULT_TOPIC = "general";
// A topic card's height until one is shown and measured.
const CARD_HEIGHT = 72;
// Rows of cards kept mounted beyond each edge of the window, for Tab and quick scrolling.
const GRID_OVERSCAN = 4;

// The topic cards, with only the rows of cards near the window mounted. Memoized, so that typing
// in the form above does not render the cards again.
const TopicGrid = memo(function TopicGrid({ topics, onToggle }) {
    const gridRef = useRef(null);
    const [layout, setLayout] = useState({ top: 0, columns: 1, cardHeight: CARD_HEIGHT, gap: 0 });
    const [, relayout] = useReducer((n) => n + 1, 0);
    const virtualizer = useWindowVirtualizer({
        count: Math.ceil(topics.length / layout.columns),
        estimateSize: () => layout.cardHeight,
        gap: layout.gap,
        overscan: GRID_OVERSCAN,
        scrollMargin: layout.top,
    });

    // The number of columns, the row height and the grid's place follow the window's width.
    useEffect(() => {
        window.addEventListener("resize", relayout);
        return () => window.removeEventListener("resize", relayout);
    }, []);
    useLayoutEffect(() => {
        const grid = gridRef.current;
        const top = pageTop(grid);
        const style = window.getComputedStyle(grid);
        const columns = style.gridTemplateColumns.split(" ").filter(Boolean).length || 1;
        const gap = parseFloat(style.rowGap) || 0;
        const cardHeight = grid.firstElementChild?.offsetHeight || CARD_HEIGHT;
        if (top !== layout.top || columns !== layout.columns || gap !== layout.gap || cardHeight !== layout.cardHeight) {
            setLayout({ top, columns, cardHeight, gap });
        }
    });
    useLayoutEffect(() => {
        virtualizer.measure();
    }, [virtualizer, layout.cardHeight]);

    const rows = virtualizer.getVirtualItems();
    const first = rows.length > 0 ? rows[0].index * layout.columns : 0;
    const end = rows.length > 0 ? (rows.at(-1).index + 1) * layout.columns : 0;
    const above = rows.length > 0 ? rows[0].start - layout.top : 0;
    const below = rows.length > 0 ? virtualizer.getTotalSize() - (rows.at(-1).end - layout.top) : 0;

    return (
        <div
            ref={gridRef}
            className="grid grid-cols-2 gap-4 md:grid-cols-3 lg:grid-cols-4"
            style={{ paddingTop: above, paddingBottom: below }}
        >
            {topics.slice(first, end).map((item) => (
                <div key={item.id} className="card bg-base-200 shadow-sm">
                    <div className="card-body flex-row items-center justify-between p-4">
                        <Link to={`/wordbook/${item.id}`} className="link link-primary font-medium truncate">
                            {item.topic}
                        </Link>
                        <Toggle checked={item.is_active} onChange={() => onToggle(item)} />
                    </div>
                </div>
            ))}
        </div>
    );
});

export default function WordsPage() {
    const [word, setWord] = useState("");
    const [meaning, setMeaning] = useState("");
    const [topic, setTopic] = useState(DEFAULT_TOPIC);
    const [topics, setTopics] = useState([]);
    const [isAdding, setIsAdding] = useState(false);

    const loadTopics = useCallback(async () => {
        try {
            setTopics(await getTopics());
        } catch (error) {
            console.error("Failed to fetch topics:", error);
        }
    }, []);

    useEffect(() => {
        loadTopics();
    }, [loadTopics]);

    const handleSubmit = async (event) => {
        event.preventDefault();
        const trimmedWord = word.trim();
        const trimmedMeaning = meaning.trim();
        if (!trimmedWord || !trimmedMeaning) {
            return;
        }
        setIsAdding(true);
        try {
            await addWord(trimmedWord, trimmedMeaning, topic.trim() || DEFAULT_TOPIC);
            setWord("");
            setMeaning("");
            await loadTopics();
        } catch (error) {
            console.error("Failed to add word:", error);
            toast.error("Failed to add word");
        } finally {
            setIsAdding(false);
        }
    };

    const handleToggle = useCallback(async (item) => {
        try {
            await toggleTopic(item.topic);
            setTopics((current) =>
                current.map((t) => (t.id === item.id ? { ...t, is_active: !t.is_active } : t)),
            );
        } catch (error) {
            console.error("Failed to toggle topic:", error);
        }
    }, []);

    return (
        <div className="space-y-8">
            <div className="card bg-base-200 shadow-sm">
                <div className="card-body">
                    <h2 className="card-title">Add a Word</h2>
                    <form className="space-y-4" onSubmit={handleSubmit}>
                        <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
                            <Input
                                type="text"
                                label="Word"
                                placeholder="e.g. hello"
                                required
                                className="w-full"
                                value={word}
                                onChange={(e) => setWord(e.target.value)}
                            />
                            <Input
                                type="text"
                                label="Meaning"
                                placeholder="e.g. bonjour"
                                required
                                className="w-full"
                                value={meaning}
                                onChange={(e) => setMeaning(e.target.value)}
                            />
                            <Input
                                type="text"
                                label="Topic"
                                placeholder={DEFAULT_TOPIC}
                                className="w-full"
                                value={topic}
                                onChange={(e) => setTopic(e.target.value)}
                            />
                        </div>
                        <Button type="submit" disabled={isAdding}>
                            {isAdding ? "Adding..." : "Add Word"}
                        </Button>
                    </form>
                </div>
            </div>

            <div>
                <h2 className="text-xl font-bold mb-4">Topics</h2>
                {topics.length === 0 ? (
                    <p className="text-base-content/60">No topics yet. Add a word to create your first topic.</p>
                ) : (
                    <TopicGrid topics={topics} onToggle={handleToggle} />
                )}
            </div>
        </div>
    );
}
