import Button from "./Button";
import Modal from "./Modal";

export default function ConfirmDialog({
    isOpen,
    message,
    title = "Are you sure?",
    confirmLabel = "Confirm",
    cancelLabel = "Cancel",
    confirmVariant = "primary",
    isLoading = false,
    onConfirm,
    onCancel,
}) {
    const actions = (
        <>
            <Button styleType="ghost" onClick={onCancel} disabled={isLoading}>
                {cancelLabel}
            </Button>
            <Button variant={confirmVariant} onClick={onConfirm} isLoading={isLoading}>
                {confirmLabel}
            </Button>
        </>
    );
    return (
        <Modal isOpen={isOpen} onClose={onCancel} title={title} actions={actions}>
            <p>{message}</p>
        </Modal>
    );
}
