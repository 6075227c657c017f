import { X } from "lucide-react";
import { cx } from "../classes";
import Button from "./Button";

// Always rendered; daisyUI shows it only while it carries modal-open.
export default function Modal({ isOpen, onClose, title, actions, children, className = "", ...rest }) {
    return (
        <div {...rest} className={cx("modal", isOpen && "modal-open", className)}>
            <div className="modal-box relative">
                <Button
                    type="button"
                    size="sm"
                    shape="circle"
                    styleType="ghost"
                    className="absolute right-2 top-2"
                    aria-label="Close"
                    icon={<X size={18} />}
                    onClick={onClose}
                />
                {title && <h3 className="text-lg font-bold">{title}</h3>}
                <div className="py-4">{children}</div>
                {actions && <div className="modal-action">{actions}</div>}
            </div>
            <div className="modal-backdrop" onClick={onClose} />
        </div>
    );
}
