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

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovira-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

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
    std::string mode;  // "", "hang", "slow" or "partial"
    bool raw_bytes = false;
};

struct Request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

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
        nlohmann::json script = {{"routes", nlohmann::json::object()}};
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

        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string program = std::string(TOVIRA_TEST_SUPPORT_DIR) + "/account_server.py";
        const std::string cert = pki.server_cert().string(), key = pki.server_key().string();
        const std::string script_arg = script_path.string(), log_arg = log_.string();
        char* argv[] = {const_cast<char*>("python3"),
                        const_cast<char*>(program.c_str()),
                        const_cast<char*>(cert.c_str()),
                        const_cast<char*>(key.c_str()),
                        const_cast<char*>(script_arg.c_str()),
                        const_cast<char*>(log_arg.c_str()),
                        nullptr};
        const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start the test server");
        }
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (line.empty()) throw std::runtime_error("the test server did not start");
        port_ = std::stoi(line);
    }

    ~AccountServer() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + kApiPath; }

    // The requests received so far, oldest first.
    std::vector<Request> requests() const {
        std::vector<Request> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line);
            Request r{j["method"], j["path"], {}, j["body"]};
            for (const auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
            out.push_back(std::move(r));
        }
        return out;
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
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace tovira::testing
