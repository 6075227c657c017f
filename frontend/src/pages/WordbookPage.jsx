import { ArrowLeft } from "lucide-react";
import { useEffect, useState } from "react";
import { Link, useParams } from "react-router";
import WordTable from "../components/WordTable";
import { getTopics } from "../commands";

export default function WordbookPage() {
    const { topicId } = useParams();
    const [title, setTitle] = useState("");

    useEffect(() => {
        // Only the lookup for the topic shown now may set the title, whichever answer comes last.
        let isCurrent = true;
        getTopics()
            .then((topics) => {
                // Compared as text, so "07" names no topic even though the table lists topic 7.
                const match = topics.find((t) => String(t.id) === topicId);
                if (isCurrent) {
                    setTitle(match ? match.topic : "");
                }
            })
            .catch((error) => console.error("Failed to fetch topics:", error));
        return () => {
            isCurrent = false;
        };
    }, [topicId]);

    return (
        <div className="space-y-6">
            <div className="flex items-center justify-between gap-4">
                <Link to="/" className="link link-hover inline-flex items-center gap-1">
                    <ArrowLeft size={18} />
                    Back to Words page
                </Link>
                <h1 className="text-2xl font-bold truncate">{title}</h1>
            </div>
            <WordTable topicId={Number(topicId)} />
        </div>
    );
}
