import { useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { toast } from "react-toastify";
import Button from "../components/Button";
import Input from "../components/Input";
import Toggle from "../components/Toggle";
import { getSettings, updateSettings } from "../commands";
import { APP_VERSION } from "../constants";
import { useAppContext } from "../context/AppContext";

const SAVED_NOTICE_MS = 2000;

function ProfileCard() {
    const { isUserLoggedIn, userData, logout } = useAppContext();

    const handleLogout = async () => {
        await logout();
        toast.success("Signed out");
    };

    return (
        <div className="card bg-base-200 shadow-sm">
            <div className="card-body">
                <h2 className="card-title">Profile</h2>
                {isUserLoggedIn && userData ? (
                    <div className="space-y-3">
                        <div>
                            <p className="text-sm text-base-content/60">Email</p>
                            <p className="font-medium">{userData.email}</p>
                        </div>
                        <Button variant="neutral" styleType="outline" onClick={handleLogout}>
                            Log Out
                        </Button>
                    </div>
                ) : (
                    <div className="space-y-3">
                        <p>You are not signed in.</p>
                        <Link to="/login">
                            <Button>Log In</Button>
                        </Link>
                    </div>
                )}
            </div>
        </div>
    );
}

export default function SettingsPage() {
    const [intervalMinutes, setIntervalMinutes] = useState(60);
    const [isActive, setIsActive] = useState(false);
    const [isLoading, setIsLoading] = useState(true);
    const [showSaved, setShowSaved] = useState(false);
    const savedTimer = useRef(null);

    useEffect(() => {
        getSettings()
            .then((settings) => {
                setIntervalMinutes(settings.interval_minutes);
                setIsActive(settings.is_active);
            })
            .catch((error) => console.error("Failed to load settings:", error))
            .finally(() => setIsLoading(false));
        return () => clearTimeout(savedTimer.current);
    }, []);

    const handleSave = async (event) => {
        event.preventDefault();
        try {
            await updateSettings(intervalMinutes, isActive);
            // A second save restarts the notice so it always stays the full time.
            clearTimeout(savedTimer.current);
            setShowSaved(true);
            savedTimer.current = setTimeout(() => setShowSaved(false), SAVED_NOTICE_MS);
        } catch (error) {
            console.error("Failed to save settings:", error);
            toast.error("Failed to save settings");
        }
    };

    if (isLoading) {
        return <div className="flex justify-center p-8">Loading...</div>;
    }

    return (
        <div className="max-w-lg mx-auto space-y-4">
            <h1 className="text-2xl font-bold">Settings</h1>
            <ProfileCard />
            <div className="card bg-base-200 shadow-sm">
                <div className="card-body">
                    <h2 className="card-title">Notification Settings</h2>
                    <form className="space-y-6" onSubmit={handleSave}>
                        <div>
                            <Input
                                type="number"
                                label="Notification Interval (minutes)"
                                className="w-full"
                                min={1}
                                max={1440}
                                value={intervalMinutes}
                                onChange={(e) => setIntervalMinutes(Number(e.target.value))}
                            />
                            <p className="label">Between 1 and 1440 minutes (24 hours)</p>
                        </div>
                        <fieldset className="fieldset">
                            <legend className="fieldset-legend">Notifications</legend>
                            <Toggle
                                label="Receive vocabulary pings"
                                checked={isActive}
                                onChange={(e) => setIsActive(e.target.checked)}
                            />
                        </fieldset>
                        <div className="flex items-center gap-4">
                            <Button type="submit">Save Settings</Button>
                            {showSaved && <span className="text-success font-medium">Saved!</span>}
                        </div>
                    </form>
                </div>
            </div>
            <p className="text-left text-xs text-base-content/60 mt-4">{APP_VERSION}</p>
        </div>
    );
}
