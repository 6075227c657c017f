import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import * as commands from "../commands";
import { listen } from "../shell";

const AppContext = createContext(null);

export function AppProvider({ children }) {
    const [userData, setUserData] = useState(null);
    const [isUserLoading, setIsUserLoading] = useState(true);
    // Every load and every sign-in or sign-out outcome takes a ticket; an answer is applied only
    // when nothing with a later ticket has been applied already, so a slow, stale load cannot
    // overwrite what a later load, sign-in or sign-out found.
    const tickets = useRef({ next: 0, applied: 0 });

    const applyUser = useCallback((ticket, user) => {
        if (ticket < tickets.current.applied) {
            return;
        }
        tickets.current.applied = ticket;
        setUserData(user ?? null);
    }, []);

    const loadUser = useCallback(async () => {
        const ticket = ++tickets.current.next;
        try {
            applyUser(ticket, await commands.getUserData());
        } catch (error) {
            console.error("Failed to load user data:", error);
        } finally {
            setIsUserLoading(false);
        }
    }, [applyUser]);

    useEffect(() => {
        let mounted = true;
        // The sign-in restore at start-up ends with this event, whatever its outcome.
        const subscription = listen("auth-state-changed", () => {
            loadUser();
        });
        // The first load waits for the subscription, so that a restore ending in between is
        // seen either by the load or by the event. A failed subscription stays silent.
        subscription
            .catch(() => {})
            .then(() => {
                if (mounted) loadUser();
            });
        return () => {
            mounted = false;
            subscription.then((unlisten) => unlisten()).catch(() => {});
        };
    }, [loadUser]);

    const login = useCallback(
        async (email, password) => {
            try {
                const user = await commands.login(email, password);
                applyUser(++tickets.current.next, user);
                return { success: true, user };
            } catch (error) {
                return { success: false, message: typeof error === "string" ? error : "Login failed" };
            }
        },
        [applyUser],
    );

    const logout = useCallback(async () => {
        try {
            await commands.logout();
        } catch (error) {
            console.error("Logout error:", error);
        }
        applyUser(++tickets.current.next, null);
    }, [applyUser]);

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
