import Button from "../components/Button";
import { ABOUT_WINDOW_LABEL, APP_VERSION } from "../constants";
import { closeWindow } from "../shell";

export default function AboutPage() {
    return (
        <div className="flex h-screen flex-col bg-base-100 p-6">
            <div className="rounded-box bg-base-200 p-5">
                <div className="flex items-center gap-3">
                    <img src="/tovira_logo_1024_square.png" alt="Tovira" className="h-10 rounded-lg" />
                    <span className="text-2xl font-bold">Tovira</span>
                </div>
                <p className="mt-3 text-sm opacity-70">{APP_VERSION.replace(/^v/, "")}</p>
            </div>
            <div className="mt-auto flex justify-end pt-4">
                <Button
                    size="sm"
                    variant="neutral"
                    styleType="outline"
                    onClick={() => closeWindow(ABOUT_WINDOW_LABEL).catch(() => {})}
                >
                    Close
                </Button>
            </div>
        </div>
    );
}
