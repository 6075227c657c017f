#pragma once

// A real HTTPS account server on 127.0.0.1 for tests: a scripted Python process with a server
// certificate from a test authority made at test time with openssl.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "support/temp_dir.h"

#ifndef TOVIRA_TEST_SUPPORT_DIR
#error "TOVIRA_TEST_SUPPORT_DIR must name tests/support"
#endif

namespace tovira::testing {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A test certificate authority with a server certificate for 127.0.0.1, and a second,
// unrelated authority. Made once per test process.
class TestPki {
  public:
    static const TestPki& get() {
        static const TestPki pki;
        return pki;
    }
    std::filesystem::path server_cert() const { return dir_.path() / "server.pem"; }
    std::filesystem::path server_key() const { return dir_.path() / "server.key"; }
    std::string ca_pem() const { return read_text(dir_.path() / "ca.pem"); }
    std::string other_ca_pem() const { return read_text(dir_.path() / "other.pem"); }

  private:
    TestPki() {
        const std::string d = dir_.path().string();
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string ca_ext =
            "-addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign";
        std::ofstream(dir_.path() / "server.ext")
            << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
               "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
        const std::string commands[] = {
            "openssl req -x509 " + ec + " -keyout " + d + "/ca.key -out " + d +
                "/ca.pem -days 2 -subj /CN=Tovira-Test-CA " + ca_ext,
            "openssl req -x509 " + ec + " -keyout " + d + "/other.key -out " + d +
                "/other.pem -days 2 -subj /CN=Tovira-Other-CA " + ca_ext,
            "openssl req " + ec + " -keyout " + d + "/server.key -out " + d +
                "/server.csr -subj /CN=127.0.0.1",
            "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d +
                "/server.ext",
        };
        for (const auto& command : commands) {
            if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
                throw std::runtime_error("cannot make test certificates: " + command);
            }
        }
    }
    TempDir dir_;
};

// Starts `python3 script args...` and returns its process id and the first line it prints.
inline std::pair<pid_t, std::string> spawn_python(const std::string& script,
                                                  const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words = {"python3", script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + script);
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error(script + " did not start");
    }
    return {pid, line};
}

struct Reply {
    Reply(int status_, std::string body_ = {},
          std::vector<std::pair<std::string, std::string>> headers_ = {}, std::string mode_ = {},
          bool raw_bytes_ = false)
        : status(status_),
          body(std::move(body_)),
          headers(std::move(headers_)),
          mode(std::move(mode_)),
          raw_bytes(raw_bytes_) {}

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // "", "hang", "slow", "hold" (until release()), "partial" or "trickle" (the status and
    // headers, then a body that never ends)
    std::string mode;
    bool raw_bytes = false;
    std::size_t repeat = 1;  // the body is sent this many times over

    Reply repeated(std::size_t times) const {
        Reply copy = *this;
        copy.repeat = times;
        return copy;
    }
};

struct Request {
    std::string scheme;  // "https", or "http" for the plain listener
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connection = 0;  // the connection it came on, numbered from 1 as they were accepted

    // The value of the header `name` (lower case), or none.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [k, v] : headers) {
            if (k == name) return v;
        }
        return std::nullopt;
    }
};

inline constexpr const char* kApiPath = "/api/v1";

// Paths of `routes` are below the base URL, e.g. "/users/me".
class AccountServer {
  public:
    using Routes = std::map<std::string, std::vector<Reply>>;

    explicit AccountServer(const Routes& routes) {
        release_ = dir_.path() / "release";
        nlohmann::json script = {{"routes", nlohmann::json::object()},
                                 {"release", release_.string()}};
        for (const auto& [path, replies] : routes) {
            auto& list = script["routes"][std::string(kApiPath) + path];
            list = nlohmann::json::array();
            for (const auto& r : replies) {
                nlohmann::json reply = {{"status", r.status}, {"mode", r.mode}};
                if (r.raw_bytes) {
                    std::string hex;
                    for (unsigned char c : r.body) hex += fmt_hex(c);
                    reply["body_hex"] = hex;
                } else {
                    reply["body"] = r.body;
                }
                reply["repeat"] = r.repeat;
                reply["headers"] = nlohmann::json::array();
                for (const auto& [k, v] : r.headers) reply["headers"].push_back({k, v});
                list.push_back(reply);
            }
        }
        const auto& pki = TestPki::get();
        const auto script_path = dir_.path() / "script.json";
        std::ofstream(script_path) << script.dump();
        log_ = dir_.path() / "requests.jsonl";
        std::ofstream(log_).flush();

        auto [pid, ports] =
            spawn_python(std::string(TOVIRA_TEST_SUPPORT_DIR) + "/account_server.py",
                         {pki.server_cert().string(), pki.server_key().string(),
                          script_path.string(), log_.string()});
        pid_ = pid;
        std::istringstream(ports) >> port_ >> http_port_;
    }

    ~AccountServer() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + kApiPath; }

    // The same routes over plain HTTP.
    std::string http_base_url() const {
        return "http://127.0.0.1:" + std::to_string(http_port_) + kApiPath;
    }

    // Lets every reply held with the mode "hold" go, now and later.
    void release() const { std::ofstream(release_).flush(); }

    // The requests received so far, oldest first.
    std::vector<Request> requests() const {
        std::vector<Request> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line);
            Request r{j["scheme"], j["method"], j["path"], {}, j["body"], j["connection"]};
            for (const auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
            out.push_back(std::move(r));
        }
        return out;
    }

    // How many connections the server has accepted so far, on either port.
    std::size_t connections() const {
        std::ifstream in(log_.string() + ".connections");
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) ++count;
        return count;
    }

    // Just the paths below the base URL, for checking which requests were sent.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r.path.substr(std::string(kApiPath).size()));
        return out;
    }

    // A client trusting only the test authority.
    api::ApiClient client(std::chrono::milliseconds request_timeout = std::chrono::seconds(10),
                          std::string roots = TestPki::get().ca_pem()) const {
        auto made = api::ApiClient::create(
            {base_url(), std::move(roots), std::chrono::seconds(10), request_timeout});
        if (!made) throw std::runtime_error(made.error());
        return *made;
    }

  private:
    static std::string fmt_hex(unsigned char c) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", c);
        return buf;
    }

    TempDir dir_;
    std::filesystem::path log_;
    std::filesystem::path release_;
    pid_t pid_ = 0;
    int port_ = 0;
    int http_port_ = 0;
};

// A CONNECT proxy on 127.0.0.1 (connect_proxy.py): "tunnel", "drop", "refuse" (407) or
// "bad-gateway" (502).
class ConnectProxy {
  public:
    explicit ConnectProxy(const std::string& mode) {
        log_ = dir_.path() / "targets.log";
        std::ofstream(log_).flush();
        auto [pid, port] = spawn_python(std::string(TOVIRA_TEST_SUPPORT_DIR) + "/connect_proxy.py",
                                        {mode, log_.string()});
        pid_ = pid;
        port_ = std::stoi(port);
    }
    ~ConnectProxy() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The host:port of every CONNECT request so far.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

  private:
    TempDir dir_;
    std::filesystem::path log_;
    pid_t pid_ = 0;
    int port_ = 0;
};

// Points the HTTP client at `proxy_url` the way a user's environment does (https_proxy), with
// every other proxy variable unset, for the guard's lifetime. Not for use while other threads
// make requests.
class ProxyEnvironment {
  public:
    explicit ProxyEnvironment(const std::string& proxy_url) {
        for (const char* name : kNames) {
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
            unsetenv(name);
        }
        setenv("https_proxy", proxy_url.c_str(), 1);
    }
    ~ProxyEnvironment() {
        for (const char* name : kNames) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

  private:
    static constexpr const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                             "ALL_PROXY",   "no_proxy",    "NO_PROXY"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace tovira::testing
