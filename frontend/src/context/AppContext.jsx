import { createContext, useCallback, useContext, useEffect, useMemo, useState } from "react";
import * as commands from "../commands";
import { listen } from "../shell";

const AppContext = createContext(null);

export function AppProvider({ children }) {
    const [userData, setUserData] = useState(null);
    const [isUserLoading, setIsUserLoading] = useState(true);

    const loadUser = useCallback(async () => {
        try {
            setUserData((await commands.getUserData()) ?? null);
        } catch (error) {
            console.error("Failed to load user data:", error);
        } finally {
            setIsUserLoading(false);
        }
    }, []);

    useEffect(() => {
        loadUser();
        // The sign-in restore at start-up ends with this event, whatever its outcome.
        const subscription = listen("auth-state-changed", () => {
            loadUser();
        });
        // A failed subscription stays silent, also while the page lives on.
        subscription.catch(() => {});
        return () => {
            subscription.then((unlisten) => unlisten()).catch(() => {});
        };
    }, [loadUser]);

    const login = useCallback(async (email, password) => {
        try {
            const user = await commands.login(email, password);
            setUserData(user ?? null);
            return { success: true, user };
        } catch (error) {
            return { success: false, message: typeof error === "string" ? error : "Login failed" };
        }
    }, []);

    const logout = useCallback(async () => {
        try {
            await commands.logout();
        } catch (error) {
            console.error("Logout error:", error);
        }
        setUserData(null);
    }, []);

    const value = useMemo(
        () => ({ isUserLoggedIn: userData !== null, isUserLoading, userData, login, logout }),
        [userData, isUserLoading, login, logout],
    );
    return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

export function useAppContext() {
    const context = useContext(AppContext);
    if (context === null) {
        throw new Error("useAppContext must be used within an AppProvider");
    }
    return context;
}
