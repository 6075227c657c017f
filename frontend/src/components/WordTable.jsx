import { ArrowUpDown, ChevronDown, ChevronUp, Pencil, Search, Trash2 } from "lucide-react";
import { measureElement, useWindowVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { toast } from "react-toastify";
import { deleteWord, getWords } from "../commands";
import { pageTop } from "../layout";
import Button from "./Button";
import ConfirmDialog from "./ConfirmDialog";
import EditWordDialog from "./EditWordDialog";
import Input from "./Input";

const SEARCH_DEBOUNCE_MS = 300;
// A row with one line of text and the small buttons; rows are measured once mounted.
const ROW_HEIGHT = 58;
// Rows kept mounted beyond each edge of the window, so that Tab reaches the next row's buttons
// before it is needed and the browser scrolls it into view.
const OVERSCAN = 10;

const COLUMNS = [
    { label: "Word", field: "word" },
    { label: "Meaning", field: "meaning" },
];

function SortIndicator({ active, direction }) {
    if (!active) {
        return <ArrowUpDown size={14} className="opacity-40" />;
    }
    return direction === "asc" ? <ChevronUp size={14} /> : <ChevronDown size={14} />;
}

// Without layout (no size yet, or a test DOM) a row measures 0; the estimate stands in for it.
const measureRow = (element, entry, instance) => measureElement(element, entry, instance) || ROW_HEIGHT;

// Memoized: a keystroke in the search box renders the table again, but not its rows.
const WordRow = memo(function WordRow({ word, index, measureRef, onEdit, onDelete }) {
    return (
        <tr ref={measureRef} data-index={index} aria-rowindex={index + 2} className="hover:bg-base-300">
            <td className="font-medium">{word.word}</td>
            <td>{word.meaning}</td>
            <td>
                <div className="flex justify-end gap-1">
                    <Button
                        type="button"
                        size="sm"
                        styleType="ghost"
                        shape="square"
                        aria-label="Edit word"
                        icon={<Pencil size={16} />}
                        onClick={() => onEdit(word)}
                    />
                    <Button
                        type="button"
                        size="sm"
                        styleType="ghost"
                        shape="square"
                        variant="error"
                        aria-label="Delete word"
                        icon={<Trash2 size={16} />}
                        onClick={() => onDelete(word)}
                    />
                </div>
            </td>
        </tr>
    );
});

// Spacer standing in for the rows that are not mounted; it has no cells, so it is no row of
// words to a reader or a query.
function Spacer({ height }) {
    return height > 0 ? <tr aria-hidden="true" style={{ height }} /> : null;
}

export default function WordTable({ topicId }) {
    const [searchInput, setSearchInput] = useState("");
    const [search, setSearch] = useState("");
    const [sortField, setSortField] = useState("word");
    const [sortDirection, setSortDirection] = useState("asc");
    const [words, setWords] = useState([]);
    const [isLoading, setIsLoading] = useState(true);
    const [editingWord, setEditingWord] = useState(null);
    const [wordToDelete, setWordToDelete] = useState(null);
    const [isDeleting, setIsDeleting] = useState(false);
    const bodyRef = useRef(null);
    const [listTop, setListTop] = useState(0);

    // Only the rows near the window are mounted; the page itself stays the scrolling element.
    const getItemKey = useCallback((index) => words[index].id, [words]);
    const virtualizer = useWindowVirtualizer({
        count: words.length,
        estimateSize: () => ROW_HEIGHT,
        measureElement: measureRow,
        overscan: OVERSCAN,
        scrollMargin: listTop,
        getItemKey,
    });

    // Where the rows start in the page moves with what is above them (title, window width).
    useLayoutEffect(() => {
        const top = pageTop(bodyRef.current);
        if (top !== listTop) {
            setListTop(top);
        }
    });

    useEffect(() => {
        const timer = setTimeout(() => setSearch(searchInput), SEARCH_DEBOUNCE_MS);
        return () => clearTimeout(timer);
    }, [searchInput]);

    const fetchWords = useCallback(async () => {
        setIsLoading(true);
        try {
            setWords(await getWords({ topicId, sortField, sortDirection, search: search.trim() || null }));
        } catch (error) {
            console.error("Failed to fetch words:", error);
            setWords([]);
        } finally {
            setIsLoading(false);
        }
    }, [topicId, sortField, sortDirection, search]);

    useEffect(() => {
        fetchWords();
    }, [fetchWords]);

    const handleSort = (field) => {
        if (field === sortField) {
            setSortDirection((d) => (d === "asc" ? "desc" : "asc"));
        } else {
            setSortField(field);
            setSortDirection("asc");
        }
    };

    const handleDelete = async () => {
        if (!wordToDelete) {
            return;
        }
        setIsDeleting(true);
        try {
            await deleteWord(wordToDelete.id);
            setWordToDelete(null);
            await fetchWords();
        } catch (error) {
            console.error("Failed to delete word:", error);
            toast.error("Failed to delete word");
        } finally {
            setIsDeleting(false);
        }
    };

    let status = null;
    if (isLoading) {
        status = "Loading...";
    } else if (words.length === 0) {
        status = search.trim() ? "No words match your search." : "No words in this topic yet.";
    }

    const rows = virtualizer.getVirtualItems();
    const above = rows.length > 0 ? rows[0].start - listTop : 0;
    const below = rows.length > 0 ? virtualizer.getTotalSize() - (rows.at(-1).end - listTop) : 0;

    return (
        <div className="card bg-base-200 shadow-sm">
            <div className="card-body gap-4">
                <Input
                    type="text"
                    placeholder="Search words..."
                    icon={<Search size={16} className="opacity-60" />}
                    iconPosition="left"
                    className="w-full pl-9"
                    wrapperClassName="max-w-xs"
                    value={searchInput}
                    onChange={(e) => setSearchInput(e.target.value)}
                />
                <div className="overflow-x-auto">
                    <table className="table" aria-rowcount={words.length + 1}>
                        <thead>
                            <tr aria-rowindex={1}>
                                {COLUMNS.map(({ label, field }) => (
                                    <th key={field}>
                                        <button
                                            type="button"
                                            className="inline-flex items-center gap-1 cursor-pointer hover:text-primary"
                                            onClick={() => handleSort(field)}
                                        >
                                            {label}
                                            <SortIndicator active={sortField === field} direction={sortDirection} />
                                        </button>
                                    </th>
                                ))}
                                <th className="text-right">Actions</th>
                            </tr>
                        </thead>
                        <tbody ref={bodyRef}>
                            <Spacer height={above} />
                            {rows.map((item) => (
                                <WordRow
                                    key={item.key}
                                    word={words[item.index]}
                                    index={item.index}
                                    measureRef={virtualizer.measureElement}
                                    onEdit={setEditingWord}
                                    onDelete={setWordToDelete}
                                />
                            ))}
                            <Spacer height={below} />
                        </tbody>
                    </table>
                    {status && <div className="text-base-content/60 py-8 text-center">{status}</div>}
                </div>
                <EditWordDialog word={editingWord} onClose={() => setEditingWord(null)} onSaved={fetchWords} />
                <ConfirmDialog
                    isOpen={wordToDelete !== null}
                    title="Delete word"
                    message={wordToDelete ? `Delete "${wordToDelete.word}"? This can't be undone.` : ""}
                    confirmLabel="Delete"
                    confirmVariant="error"
                    isLoading={isDeleting}
                    onConfirm={handleDelete}
                    onCancel={() => setWordToDelete(null)}
                />
            </div>
        </div>
    );
}
