import { BrowserRouter, Route, Routes } from "react-router";
import { ToastContainer } from "react-toastify";
import MainLayout from "./components/MainLayout";
import UpdateNotifier from "./components/UpdateNotifier";
import LoginPage from "./pages/LoginPage";
import SettingsPage from "./pages/SettingsPage";
import WordbookPage from "./pages/WordbookPage";
import WordsPage from "./pages/WordsPage";

export function AppRoutes() {
    return (
        <Routes>
            <Route element={<MainLayout />}>
                <Route path="/" element={<WordsPage />} />
                <Route path="/wordbook/:topicId" element={<WordbookPage />} />
                <Route path="/settings" element={<SettingsPage />} />
                <Route path="/login" element={<LoginPage />} />
            </Route>
        </Routes>
    );
}

export default function App() {
    return (
        <>
            <BrowserRouter>
                <AppRoutes />
            </BrowserRouter>
            <UpdateNotifier />
            <ToastContainer position="bottom-right" autoClose={3500} theme="dark" />
        </>
    );
}
