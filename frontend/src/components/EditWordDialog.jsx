import { useEffect, useState } from "react";
import { toast } from "react-toastify";
import { updateWord } from "../commands";
import Button from "./Button";
import Input from "./Input";
import Modal from "./Modal";

export default function EditWordDialog({ word, onClose, onSaved }) {
    const [text, setText] = useState("");
    const [meaning, setMeaning] = useState("");
    const [isSaving, setIsSaving] = useState(false);

    useEffect(() => {
        if (word) {
            setText(word.word);
            setMeaning(word.meaning);
        }
    }, [word]);

    const handleSave = async () => {
        const trimmedText = text.trim();
        const trimmedMeaning = meaning.trim();
        if (!word || !trimmedText || !trimmedMeaning) {
            return;
        }
        setIsSaving(true);
        try {
            await updateWord(word.id, trimmedText, trimmedMeaning);
            onSaved();
            onClose();
        } catch (error) {
            console.error("Failed to update word:", error);
            toast.error("Failed to update word");
        } finally {
            setIsSaving(false);
        }
    };

    const actions = (
        <>
            <Button styleType="ghost" onClick={onClose} disabled={isSaving}>
                Cancel
            </Button>
            <Button onClick={handleSave} isLoading={isSaving}>
                Save
            </Button>
        </>
    );

    return (
        <Modal isOpen={word != null} onClose={onClose} title="Edit Word" actions={actions}>
            <div className="space-y-4">
                <Input type="text" label="Word" className="w-full" value={text} onChange={(e) => setText(e.target.value)} />
                <Input
                    type="text"
                    label="Meaning"
                    className="w-full"
                    value={meaning}
                    onChange={(e) => setMeaning(e.target.value)}
                />
            </div>
        </Modal>
    );
}
