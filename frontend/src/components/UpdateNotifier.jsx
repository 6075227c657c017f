import { X } from "lucide-react";
import { useEffect } from "react";
import { toast } from "react-toastify";
import { getPendingUpdate } from "../commands";
import { CHANGELOG_URL, INSTALL_URL } from "../constants";
import { listen, openUrl } from "../shell";
import Button from "./Button";

export const UPDATE_TOAST_ID = "update-available";

function openInBrowser(url, closeToast) {
    openUrl(url).catch(() => {});
    closeToast();
}

export function UpdateToast({ closeToast }) {
    return (
        <div className="flex flex-col gap-3">
            <div className="flex items-start justify-between gap-2">
                <h3 className="font-bold text-base">Update Available!</h3>
                <Button
                    shape="circle"
                    size="xs"
                    variant="neutral"
                    styleType="ghost"
                    aria-label="Dismiss update notification"
                    icon={<X size={16} />}
                    onClick={closeToast}
                />
            </div>
            <p className="text-sm text-base-content/70">
                Get the newest features and fixes. Update now or see what&apos;s new.
            </p>
            <div className="flex items-center gap-2">
                <Button
                    size="sm"
                    variant="neutral"
                    styleType="ghost"
                    onClick={() => openInBrowser(CHANGELOG_URL, closeToast)}
                >
                    See what&apos;s new
                </Button>
                <Button size="sm" variant="primary" onClick={() => openInBrowser(INSTALL_URL, closeToast)}>
                    Update now
                </Button>
            </div>
        </div>
    );
}

// The fixed id keeps a single notice on screen when both the stored notice and the event arrive.
export function showUpdateToast() {
    toast(({ closeToast }) => <UpdateToast closeToast={closeToast} />, {
        toastId: UPDATE_TOAST_ID,
        autoClose: false,
        closeButton: false,
        closeOnClick: false,
        draggable: false,
    });
}

export default function UpdateNotifier() {
    useEffect(() => {
        let mounted = true;
        const subscription = listen("update-available", () => showUpdateToast());
        // The stored notice is read once the subscription stands, so that a check ending in
        // between is seen either here or by the event. A failed subscription stays silent.
        subscription
            .catch(() => {})
            .then(() => (mounted ? getPendingUpdate() : null))
            .then((update) => {
                if (mounted && update != null) {
                    showUpdateToast();
                }
            })
            .catch((error) => console.error("Failed to check for update:", error));
        return () => {
            mounted = false;
            subscription.then((unlisten) => unlisten()).catch(() => {});
        };
    }, []);
    return null;
}
