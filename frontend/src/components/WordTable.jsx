import { ArrowUpDown, ChevronDown, ChevronUp, Pencil, Search, Trash2 } from "lucide-react";
import { defaultRangeExtractor, measureElement, useWindowVirtualizer } from "@tanstack/react-virtual";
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

// The table lays out from these header widths alone (Actions takes the rest), so columns stay put
// whichever rows are mounted; long text wraps inside its cell. The shares are those that sizing by
// content gave a short book of ordinary words.
const COLUMNS = [
    { label: "Word", field: "word", width: "w-[32%]" },
    { label: "Meaning", field: "meaning", width: "w-[37%]" },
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
            <td className="font-medium wrap-break-word">{word.word}</td>
            <td className="wrap-break-word">{word.meaning}</td>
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

// The mounted rows with spacers in the gaps: before them, between them (a kept focused row lies
// apart from the window's rows) and after them.
function withSpacers(items, listTop, totalSize, renderRow) {
    const out = [];
    let end = 0;
    for (const item of items) {
        const key = out.length === 0 ? "gap-start" : `gap-${item.key}`;
        out.push(<Spacer key={key} height={item.start - listTop - end} />, renderRow(item));
        end = item.end - listTop;
    }
    out.push(<Spacer key="gap-end" height={items.length > 0 ? totalSize - end : 0} />);
    return out;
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
    // The row holding focus stays mounted wherever the window goes, so keys (End, Page Down) that
    // scroll it away keep focus on its button. Its neighbours stay too: Tab and Shift+Tab then
    // step to the next row's buttons, as in a full table, before the window has caught up.
    const rangeExtractor = useCallback((range) => {
        const indexes = defaultRangeExtractor(range);
        const focused = document.activeElement?.closest("tr[data-index]");
        if (!focused || !bodyRef.current?.contains(focused)) {
            return indexes;
        }
        const index = Number(focused.dataset.index);
        const kept = [index - 1, index, index + 1].filter((i) => i >= 0 && i < range.count);
        return [...new Set([...indexes, ...kept])].sort((a, b) => a - b);
    }, []);
    const virtualizer = useWindowVirtualizer({
        count: words.length,
        estimateSize: () => ROW_HEIGHT,
        measureElement: measureRow,
        overscan: OVERSCAN,
        scrollMargin: listTop,
        getItemKey,
        rangeExtractor,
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

    // Answers may arrive in any order; only the newest request's answer reaches the table.
    const lastRequest = useRef(0);
    const fetchWords = useCallback(async () => {
        const request = ++lastRequest.current;
        const isNewest = () => request === lastRequest.current;
        setIsLoading(true);
        try {
            const reply = await getWords({ topicId, sortField, sortDirection, search: search.trim() || null });
            if (isNewest()) {
                setWords(reply);
            }
        } catch (error) {
            console.error("Failed to fetch words:", error);
            if (isNewest()) {
                setWords([]);
            }
        } finally {
            if (isNewest()) {
                setIsLoading(false);
            }
        }
    }, [topicId, sortField, sortDirection, search]);

    useEffect(() => {
        fetchWords();
    }, [fetchWords]);

    // A reload after an edit or a delete takes the search and sort of when it starts, not of when
    // the dialog was drawn: they may have changed while the command was on its way.
    const currentFetch = useRef(fetchWords);
    useLayoutEffect(() => {
        currentFetch.current = fetchWords;
    }, [fetchWords]);
    const reload = useCallback(() => currentFetch.current(), []);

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
            await reload();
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
                    <table className="table table-fixed" aria-rowcount={words.length + 1}>
                        <thead>
                            <tr aria-rowindex={1}>
                                {COLUMNS.map(({ label, field, width }) => (
                                    <th key={field} className={width}>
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
                            {withSpacers(rows, listTop, virtualizer.getTotalSize(), (item) => (
                                <WordRow
                                    key={item.key}
                                    word={words[item.index]}
                                    index={item.index}
                                    measureRef={virtualizer.measureElement}
                                    onEdit={setEditingWord}
                                    onDelete={setWordToDelete}
                                />
                            ))}
                        </tbody>
                    </table>
                    {status && <div className="text-base-content/60 py-8 text-center">{status}</div>}
                </div>
                <EditWordDialog word={editingWord} onClose={() => setEditingWord(null)} onSaved={reload} />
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
