#include "api/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "tokens/token_store.h"

namespace tovira::api {

struct ApiClient::Shared {
    ClientOptions options;
    CURLSH* share = nullptr;
    mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Easy handles between requests, each keeping its open connections for the next request.
    // libcurl 7.88's shared connection cache is not safe across threads, so connections stay
    // with a handle, and a handle serves one request at a time.
    mutable std::mutex idle_mutex;
    mutable std::vector<CURL*> idle;

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() {
        // The handles first: a share still in use cannot be cleaned up.
        for (CURL* h : idle) curl_easy_cleanup(h);
        if (share) curl_share_cleanup(share);
    }
};

namespace {

constexpr const char* kUnreadable = "error decoding response body";
constexpr const char* kMissingData = "missing data";
constexpr int kMaxRedirects = 10;
// More handles than this are only kept while requests run at once.
constexpr std::size_t kMaxIdleHandles = 4;

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
    void operator()(char* t) const { curl_free(t); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using Text = std::unique_ptr<char, TextDeleter>;

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<const ApiClient::Shared*>(user)->locks[data].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<const ApiClient::Shared*>(user)->locks[data].unlock();
}

// An easy handle taken from the client's idle ones (or a new one) for one request, and given
// back with its open connections when the request is done.
class Borrowed {
  public:
    explicit Borrowed(const ApiClient::Shared& shared) : shared_(shared) {
        {
            std::lock_guard lock(shared_.idle_mutex);
            if (!shared_.idle.empty()) {
                handle_ = shared_.idle.back();
                shared_.idle.pop_back();
            }
        }
        if (!handle_) handle_ = curl_easy_init();
    }
    ~Borrowed() {
        if (!handle_) return;
        // Drops every option, so no pointer into this request's buffers stays behind; the
        // connections, the DNS share and the TLS session cache stay.
        curl_easy_reset(handle_);
        {
            std::lock_guard lock(shared_.idle_mutex);
            // The room was reserved up front, so this never allocates.
            if (shared_.idle.size() < kMaxIdleHandles) {
                shared_.idle.push_back(handle_);
                return;
            }
        }
        curl_easy_cleanup(handle_);
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    CURL* get() const { return handle_; }

  private:
    const ApiClient::Shared& shared_;
    CURL* handle_ = nullptr;
};

// Which statuses an operation reads as unauthorized.
enum class Refusal { None, Only401, Also404 };

bool is_unauthorized(long status, Refusal refusal) {
    if (refusal == Refusal::None) return false;
    return status == 401 || (refusal == Refusal::Also404 && status == 404);
}

// What the callbacks learn about the response currently arriving. A proxy's answer to CONNECT
// never gets here (the client suppresses it), and every new status line starts afresh.
struct Arrival {
    explicit Arrival(Refusal r) : refusal(r) {}

    Refusal refusal;  // kept across status lines
    long status = 0;
    bool has_location = false;
    bool headers_done = false;
    bool too_large = false;
    bool refused = false;  // an unauthorized status, decided without its body
    std::string body;

    void restart() { *this = Arrival{refusal}; }
};

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
               return std::tolower(static_cast<unsigned char>(c)) == lower;
           });
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& arrival = *static_cast<Arrival*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        arrival.restart();
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            long code = 0;
            for (std::size_t i = space + 1; i < line.size() && std::isdigit(line[i]); ++i) {
                code = code * 10 + (line[i] - '0');
            }
            arrival.status = code;
        }
    } else if (line == "\r\n" || line == "\n") {
        arrival.headers_done = true;
        // Decided here: the body of a refusal is never read, however slowly it comes.
        if (is_unauthorized(arrival.status, arrival.refusal)) {
            arrival.refused = true;
            return 0;  // ends the transfer
        }
    } else if (starts_with_nocase(line, "location:")) {
        arrival.has_location = true;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& arrival = *static_cast<Arrival*>(user);
    const std::size_t n = size * count;
    if (n > kMaxReplyBody - arrival.body.size()) {
        // Returning short makes the client abort the transfer.
        arrival.too_large = true;
        return 0;
    }
    arrival.body.append(data, n);
    return n;
}

// A response whose status arrived; the body may have failed to arrive whole.
struct Response {
    long status = 0;
    std::string body;
    std::optional<std::string> body_error;
};

// A header value may hold visible ASCII, tab and bytes from 0x80 up; anything else would end
// or split the header.
bool fits_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

enum class Method { Get, Post };

// Scheme, host and port of an absolute URL (the port filled in from the scheme), or none.
std::optional<std::string> origin_of(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string origin;
    for (auto [part, flags] : {std::pair{CURLUPART_SCHEME, 0u}, std::pair{CURLUPART_HOST, 0u},
                               std::pair{CURLUPART_PORT, unsigned{CURLU_DEFAULT_PORT}}}) {
        char* raw = nullptr;
        if (curl_url_get(parsed.get(), part, &raw, flags) != CURLUE_OK) return std::nullopt;
        Text text(raw);
        std::string piece(text.get());
        std::transform(piece.begin(), piece.end(), piece.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        origin += piece + (part == CURLUPART_PORT ? "" : "|");
    }
    return origin;
}

// The redirection statuses that are followed; any other status is handed back as it is.
bool is_followed_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Only ever on to https, or from plain http to plain http: a password or token sent over https
// must never go out again in clear.
bool may_redirect(std::string_view from, std::string_view to) {
    const auto is = [](std::string_view url, std::string_view scheme) {
        return starts_with_nocase(url, scheme) && url.substr(scheme.size()).starts_with("://");
    };
    return is(to, "https") || (is(from, "http") && is(to, "http"));
}

struct Request {
    Method method;
    std::string url;
    std::optional<std::string> authorization;
    std::optional<std::string> body;
};

bool set_request(CURL* h, const Request& r, const HeaderList& headers, long timeout_ms) {
    bool ok = curl_easy_setopt(h, CURLOPT_URL, r.url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK;
    if (r.method == Method::Post) {
        ok = ok &&
             curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(r.body ? r.body->size() : 0)) == CURLE_OK;
        ok = ok &&
             curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body ? r.body->c_str() : "") == CURLE_OK;
    } else {
        // No pointer to an earlier hop's body is left behind.
        ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    return ok;
}

HeaderList headers_for(const Request& r) {
    curl_slist* raw = nullptr;
    // libcurl would add "Expect: 100-continue" to larger bodies; the server must not need it.
    raw = curl_slist_append(raw, "Expect:");
    if (r.body) raw = curl_slist_append(raw, "content-type: application/json");
    if (r.authorization) {
        raw = curl_slist_append(raw, ("authorization: Bearer " + *r.authorization).c_str());
    }
    return HeaderList(raw);
}

std::expected<Response, ApiError> perform(const ApiClient::Shared& shared, Method method,
                                          std::string_view path, Refusal refusal,
                                          std::optional<std::string> authorization,
                                          std::optional<std::string> body) {
    const Borrowed easy(shared);
    if (!easy.get()) return std::unexpected(ApiError::network());
    CURL* h = easy.get();
    const auto& opt = shared.options;

    curl_blob roots{};
    roots.data = const_cast<char*>(opt.root_certificates.data());
    roots.len = opt.root_certificates.size();
    roots.flags = CURL_BLOB_NOCOPY;

    Arrival arrival{refusal};
    char error_text[CURL_ERROR_SIZE] = {};
    bool ok = curl_easy_setopt(h, CURLOPT_SHARE, shared.share) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // A name lookup runs on a thread of the resolver's own, which libcurl otherwise joins when
    // the connect bound runs out, waiting for the system resolver's own time-outs (easily
    // 24 s); this leaves that thread to end by itself instead.
    ok = ok && curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // Redirections are followed here, hop by hop, so that each one can be judged.
    ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_CAINFO, nullptr) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // The environment's proxy is honoured; its own answers must not pass for the server's.
    ok = ok && curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                static_cast<long>(opt.connect_timeout.count())) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HEADERDATA, &arrival) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &arrival) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK;
    if (!ok) return std::unexpected(ApiError::network());

    // The time bound covers the whole chain of redirections, as one request.
    const auto deadline = std::chrono::steady_clock::now() + opt.request_timeout;
    Request request{method, opt.base_url + std::string(path), std::move(authorization),
                    std::move(body)};
    for (int redirects = 0;; ++redirects) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::unexpected(ApiError::network());
        const HeaderList headers = headers_for(request);
        if (!set_request(h, request, headers, static_cast<long>(left.count()))) {
            return std::unexpected(ApiError::network());
        }
        arrival.restart();
        error_text[0] = '\0';
        const CURLcode rc = curl_easy_perform(h);

        // The server's status only: a proxy's answer to CONNECT is never a response code.
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (arrival.refused && arrival.status == status) return Response{status, {}, std::nullopt};
        const bool answered = status >= 200 && arrival.status == status && arrival.headers_done;
        if (rc == CURLE_OPERATION_TIMEDOUT || (rc != CURLE_OK && !answered)) {
            return std::unexpected(ApiError::network());
        }

        if (is_followed_status(status) && arrival.has_location) {
            char* target = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
            if (target && may_redirect(request.url, target)) {
                if (redirects == kMaxRedirects) return std::unexpected(ApiError::network());
                const std::string next(target);
                // As browsers do: these three turn a POST into a GET without its body.
                if (status != 307 && status != 308 && request.method == Method::Post) {
                    request.method = Method::Get;
                    request.body.reset();
                }
                // The access token is only for the server it was meant for.
                const auto from = origin_of(request.url);
                if (!from || from != origin_of(next)) request.authorization.reset();
                request.url = next;
                continue;
            }
            // Not followed: handed back like any other status.
        }

        if (rc == CURLE_OK) return Response{status, std::move(arrival.body), std::nullopt};
        // The status and headers arrived, the body did not arrive whole.
        std::string why = arrival.too_large
                              ? fmt::format("response body is larger than {} bytes", kMaxReplyBody)
                          : error_text[0] ? std::string(error_text)
                                          : std::string(curl_easy_strerror(rc));
        return Response{status, {}, std::move(why)};
    }
}

// Turns a response into the payload or the error, by the status.
template <class T, class Reader>
ApiResult<T> decide(std::expected<Response, ApiError> sent, Refusal refusal, Reader reader,
                    bool message_from_body) {
    if (!sent) return std::unexpected(sent.error());
    Response& r = *sent;
    if (is_unauthorized(r.status, refusal)) return std::unexpected(ApiError::unauthorized());
    if (r.status >= 200 && r.status <= 299) {
        if (r.body_error) return std::unexpected(ApiError::decode(*r.body_error));
        auto envelope = reader(r.body);
        if (!envelope) return std::unexpected(ApiError::decode(kUnreadable));
        if (!envelope->data) return std::unexpected(ApiError::decode(kMissingData));
        return std::move(*envelope->data);
    }
    std::string text = r.body_error ? std::string() : utf8::to_valid_lossy(r.body);
    if (message_from_body) {
        if (auto message = parse_message(text)) text = std::move(*message);
    }
    return std::unexpected(ApiError::server(static_cast<std::uint16_t>(r.status), std::move(text)));
}

std::string compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Result<ApiClient> ApiClient::create() {
    return create(ClientOptions{std::string(compiled_in_base_url()),
                                std::string(compiled_in_root_certificates())});
}

Result<ApiClient> ApiClient::create(ClientOptions options) {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) {
        return std::unexpected(
            fmt::format("failed to build the HTTP client: {}", curl_easy_strerror(global)));
    }
    auto shared = std::make_shared<Shared>();
    shared->options = std::move(options);
    shared->idle.reserve(kMaxIdleHandles);
    shared->share = curl_share_init();
    if (!shared->share) {
        return std::unexpected("failed to build the HTTP client: cannot share connections");
    }
    const Shared* user = shared.get();
    bool ok = curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK;
    ok = ok && curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK;
    ok = ok && curl_share_setopt(shared->share, CURLSHOPT_USERDATA, user) == CURLSHE_OK;
    // Only the DNS cache: libcurl 7.88 does not support sharing connections between concurrent
    // threads (each idle handle keeps its own instead), and sharing TLS sessions races inside
    // OpenSSL when copies run at once.
    ok = ok && curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!ok) return std::unexpected("failed to build the HTTP client: cannot share connections");
    return ApiClient(std::move(shared));
}

const std::string& ApiClient::base_url() const { return shared_->options.base_url; }

ApiResult<SignInData> ApiClient::sign_in(const std::string& email,
                                         const std::string& password) const {
    auto body = compact({{"email", email}, {"password", password}});
    return decide<SignInData>(perform(*shared_, Method::Post, "/users/sign-in", Refusal::None,
                                      std::nullopt, std::move(body)),
                              Refusal::None, read_sign_in_envelope, true);
}

ApiResult<RefreshData> ApiClient::refresh(const std::string& refresh_token) const {
    auto body = compact({{"refreshToken", refresh_token}});
    return decide<RefreshData>(perform(*shared_, Method::Post, "/users/refresh-token",
                                       Refusal::Only401, std::nullopt, std::move(body)),
                               Refusal::Only401, read_refresh_envelope, false);
}

ApiResult<MeData> ApiClient::me(const std::string& access_token) const {
    if (!fits_header_value(access_token)) return std::unexpected(ApiError::network());
    return decide<MeData>(
        perform(*shared_, Method::Get, "/users/me", Refusal::Also404, access_token, std::nullopt),
        Refusal::Also404, read_me_envelope, false);
}

ApiResult<AppConfigs> ApiClient::app_configs() const {
    return decide<AppConfigs>(
        perform(*shared_, Method::Get, "/app-configs", Refusal::None, std::nullopt, std::nullopt),
        Refusal::None, read_app_configs_envelope, false);
}

ApiResult<MeData> ApiClient::me_with_refresh(const tokens::TokenStore& store,
                                             const tokens::Tokens& tokens, tokens::Mark since,
                                             std::ostream& errors) const {
    auto first = me(tokens.access);
    if (first || first.error().kind != ApiError::Kind::Unauthorized) return first;

    auto refreshed = refresh(tokens.refresh);
    if (!refreshed) {
        if (refreshed.error().kind == ApiError::Kind::Unauthorized) {
            store.clear_unless_changed(since);
        }
        return std::unexpected(refreshed.error());
    }
    auto kept = store.replace_access_unless_changed(refreshed->accessToken, since);
    if (!kept) {
        errors << fmt::format("failed to persist refreshed access token: {}\n", kept.error());
        errors.flush();
    }
    auto second = me(refreshed->accessToken);
    if (!second && second.error().kind == ApiError::Kind::Unauthorized) {
        store.clear_unless_changed(since);
    }
    return second;
}

}  // namespace tovira::api
