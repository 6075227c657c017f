import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
    plugins: [react(), tailwindcss()],
    build: {
        rollupOptions: {
            // Both pages import one shared chunk: React, the shell module, Button and the constants.
            input: {
                main: "index.html",
                about: "about.html",
            },
        },
    },
    test: {
        environment: "jsdom",
        setupFiles: ["tests/setup.js"],
        testTimeout: 30000,
        include: ["tests/**/*.test.{js,jsx}"],
    },
});
