// Kept out of the shared constants: only the main page links to the sign-up page.
export const SIGNUP_URL = import.meta.env.VITE_SIGNUP_URL || "https://tovira.app/signup";
