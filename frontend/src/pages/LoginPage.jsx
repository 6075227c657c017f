import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { toast } from "react-toastify";
import Button from "../components/Button";
import Input from "../components/Input";
import { useAppContext } from "../context/AppContext";
import { openUrl } from "../shell";
import { SIGNUP_URL } from "../signup";

export default function LoginPage() {
    const { login } = useAppContext();
    const navigate = useNavigate();
    const [email, setEmail] = useState("");
    const [password, setPassword] = useState("");
    const [isBusy, setIsBusy] = useState(false);
    // A sign-in can end after the user has gone to another screen; it must not pull them back.
    const isMounted = useRef(false);
    useEffect(() => {
        isMounted.current = true;
        return () => {
            isMounted.current = false;
        };
    }, []);

    const handleSubmit = async (event) => {
        event.preventDefault();
        const trimmedEmail = email.trim();
        // The password goes as typed: spaces may be part of it.
        if (!trimmedEmail || !password) {
            return;
        }
        setIsBusy(true);
        const result = await login(trimmedEmail, password);
        setIsBusy(false);
        if (result.success) {
            toast.success("Signed in");
            if (isMounted.current) {
                navigate("/");
            }
        } else {
            toast.error(result.message || "Login failed");
        }
    };

    const handleSignUp = (event) => {
        event.preventDefault();
        openUrl(SIGNUP_URL).catch(() => {});
    };

    return (
        <div className="max-w-lg mx-auto">
            <h1 className="text-2xl font-bold mb-4">Log In</h1>
            <div className="card bg-base-200 shadow-sm">
                <div className="card-body">
                    <h2 className="card-title">Account</h2>
                    <form className="space-y-6" onSubmit={handleSubmit}>
                        <Input
                            type="email"
                            label="Email"
                            className="w-full"
                            required
                            value={email}
                            onChange={(e) => setEmail(e.target.value)}
                        />
                        <Input
                            type="password"
                            label="Password"
                            className="w-full"
                            required
                            value={password}
                            onChange={(e) => setPassword(e.target.value)}
                        />
                        <Button type="submit" disabled={isBusy} isLoading={isBusy}>
                            Log In
                        </Button>
                    </form>
                    <p className="text-sm text-base-content/70 mt-4">
                        Don&apos;t have an account?{" "}
                        <a href={SIGNUP_URL} className="link link-primary" onClick={handleSignUp}>
                            Sign Up.
                        </a>
                    </p>
                </div>
            </div>
        </div>
    );
}
