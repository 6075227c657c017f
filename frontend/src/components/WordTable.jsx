import { ArrowUpDown, ChevronDown, ChevronUp, Pencil, Search, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { toast } from "react-toastify";
import { deleteWord, getWords } from "../commands";
import Button from "./Button";
import ConfirmDialog from "./ConfirmDialog";
import EditWordDialog from "./EditWordDialog";
import Input from "./Input";

const SEARCH_DEBOUNCE_MS = 300;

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
                    <table className="table">
                        <thead>
                            <tr>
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
                        <tbody>
                            {words.map((w) => (
                                <tr key={w.id} className="hover:bg-base-300">
                                    <td className="font-medium">{w.word}</td>
                                    <td>{w.meaning}</td>
                                    <td>
                                        <div className="flex justify-end gap-1">
                                            <Button
                                                type="button"
                                                size="sm"
                                                styleType="ghost"
                                                shape="square"
                                                aria-label="Edit word"
                                                icon={<Pencil size={16} />}
                                                onClick={() => setEditingWord(w)}
                                            />
                                            <Button
                                                type="button"
                                                size="sm"
                                                styleType="ghost"
                                                shape="square"
                                                variant="error"
                                                aria-label="Delete word"
                                                icon={<Trash2 size={16} />}
                                                onClick={() => setWordToDelete(w)}
                                            />
                                        </div>
                                    </td>
                                </tr>
                            ))}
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
