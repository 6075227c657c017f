import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "react-toastify/dist/ReactToastify.css";
import "./index.css";
import App from "./App";
import { AppProvider } from "./context/AppContext";
import { blockContextMenu } from "./shell";

blockContextMenu();

createRoot(document.getElementById("root")).render(
    <StrictMode>
        <AppProvider>
            <App />
        </AppProvider>
    </StrictMode>,
);
