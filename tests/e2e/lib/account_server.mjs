// A small account server over HTTPS on 127.0.0.1, with a certificate from a test authority made
// at test time. It speaks the JSON envelope the program reads.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { randomUUID } from "node:crypto";

function makeCertificates() {
    const dir = mkdtempSync(path.join(tmpdir(), "tovira-e2e-pki-"));
    const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
    const openssl = (args) => execFileSync("openssl", args, { cwd: dir, stdio: "ignore" });
    openssl(["req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Tovira-E2E-CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
    openssl(["req", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"]);
    writeFileSync(path.join(dir, "server.ext"),
        "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"]);
    return dir;
}

const envelope = (data) => JSON.stringify({ success: true, message: null, data });

// `users`: [{ id, email, password, role, isEmailVerified }]; `appConfigs`: the reply of
// /app-configs. Profile requests wait while `holdProfile()` is in force.
export async function startAccountServer({ users = [], appConfigs = { latestVersion: "0.3.2", showNotification: false } } = {}) {
    const pki = makeCertificates();
    const sessions = new Map(); // access token -> user
    const refreshTokens = new Map(); // refresh token -> user
    const requests = [];
    let gate = null;

    const server = https.createServer(
        { key: readFileSync(path.join(pki, "server.key")), cert: readFileSync(path.join(pki, "server.pem")) },
        async (req, res) => {
            const chunks = [];
            for await (const chunk of req) chunks.push(chunk);
            const body = Buffer.concat(chunks).toString("utf8");
            const route = req.url.replace(/^\/api\/v1/, "");
            requests.push({ method: req.method, path: route });
            const send = (status, text) => {
                res.writeHead(status, { "content-type": "application/json" });
                res.end(text);
            };
            if (req.method === "POST" && route === "/users/sign-in") {
                const { email, password } = JSON.parse(body);
                const user = users.find((u) => u.email === email && u.password === password);
                if (!user) return send(401, JSON.stringify({ success: false, message: "Invalid email or password" }));
                const accessToken = randomUUID();
                const refreshToken = randomUUID();
                sessions.set(accessToken, user);
                refreshTokens.set(refreshToken, user);
                return send(200, envelope({ accessToken, refreshToken }));
            }
            if (req.method === "POST" && route === "/users/refresh-token") {
                const user = refreshTokens.get(JSON.parse(body).refreshToken);
                if (!user) return send(401, JSON.stringify({ success: false, message: "Invalid refresh token" }));
                const accessToken = randomUUID();
                sessions.set(accessToken, user);
                return send(200, envelope({ accessToken }));
            }
            if (req.method === "GET" && route === "/users/me") {
                if (gate) await gate.promise;
                const token = (req.headers.authorization ?? "").replace(/^Bearer /, "");
                const user = sessions.get(token);
                if (!user) return send(401, JSON.stringify({ success: false, message: "Unauthorized" }));
                const { id, email, role, isEmailVerified } = user;
                return send(200, envelope({ userData: { id, email, role, isEmailVerified } }));
            }
            if (req.method === "GET" && route === "/app-configs") {
                return send(200, envelope(appConfigs));
            }
            send(404, JSON.stringify({ success: false, message: "Not found" }));
        },
    );
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address();
    return {
        baseUrl: `https://127.0.0.1:${port}/api/v1`,
        caFile: path.join(pki, "ca.pem"),
        requests,
        // Profile requests wait until release() is called.
        holdProfile() {
            let release;
            const promise = new Promise((resolve) => (release = resolve));
            gate = { promise, release };
            return () => {
                gate = null;
                release();
            };
        },
        async close() {
            gate?.release();
            server.closeAllConnections();
            await new Promise((resolve) => server.close(resolve));
            rmSync(pki, { recursive: true, force: true });
        },
    };
}
