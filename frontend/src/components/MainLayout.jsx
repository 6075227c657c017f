import { BookOpen, Info, Settings } from "lucide-react";
import { NavLink, Outlet } from "react-router";
import { openAboutWindow } from "../aboutWindow";
import Button from "./Button";

const activeClass = ({ isActive }) => (isActive ? "menu-active" : undefined);

export default function MainLayout() {
    return (
        <div className="flex min-h-screen flex-col bg-base-100">
            <div className="navbar bg-base-300 shadow-sm">
                <div className="flex-1">
                    <img src="/tovira_logo_1024_square.png" alt="Tovira" className="h-8 rounded-lg ml-4" />
                </div>
                <div className="flex-none flex items-center gap-2 pr-2">
                    <ul className="menu menu-horizontal px-1 gap-1">
                        <li>
                            <NavLink to="/" end className={activeClass}>
                                <BookOpen size={18} /> Words
                            </NavLink>
                        </li>
                        <li>
                            <NavLink to="/settings" className={activeClass}>
                                <Settings size={18} /> Settings
                            </NavLink>
                        </li>
                    </ul>
                    <Button
                        shape="circle"
                        size="sm"
                        variant="neutral"
                        styleType="ghost"
                        title="About Tovira"
                        aria-label="About Tovira"
                        icon={<Info size={20} />}
                        onClick={openAboutWindow}
                    />
                </div>
            </div>
            <main className="container mx-auto flex-1 p-4">
                <Outlet />
            </main>
        </div>
    );
}
