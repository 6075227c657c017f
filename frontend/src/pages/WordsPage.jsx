import { useCallback, useEffect, useState } from "react";
import { Link } from "react-router";
import { toast } from "react-toastify";
import Button from "../components/Button";
import Input from "../components/Input";
import Toggle from "../components/Toggle";
import { addWord, getTopics, toggleTopic } from "../commands";

const DEFAULT_TOPIC = "general";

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

    const handleToggle = async (item) => {
        try {
            await toggleTopic(item.topic);
            setTopics((current) =>
                current.map((t) => (t.id === item.id ? { ...t, is_active: !t.is_active } : t)),
            );
        } catch (error) {
            console.error("Failed to toggle topic:", error);
        }
    };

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
                    <div className="grid grid-cols-2 gap-4 md:grid-cols-3 lg:grid-cols-4">
                        {topics.map((item) => (
                            <div key={item.id} className="card bg-base-200 shadow-sm">
                                <div className="card-body flex-row items-center justify-between p-4">
                                    <Link to={`/wordbook/${item.id}`} className="link link-primary font-medium truncate">
                                        {item.topic}
                                    </Link>
                                    <Toggle checked={item.is_active} onChange={() => handleToggle(item)} />
                                </div>
                            </div>
                        ))}
                    </div>
                )}
            </div>
        </div>
    );
}
