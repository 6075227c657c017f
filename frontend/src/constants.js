export const APP_VERSION = "v0.3.2";

export const INSTALL_URL = import.meta.env.VITE_INSTALL_URL || "https://tovira.app/install";
export const CHANGELOG_URL = import.meta.env.VITE_CHANGELOG_URL || "https://tovira.app/changelog";

export const ABOUT_WINDOW_LABEL = "about";
