#pragma once

#include <chrono>
#include <expected>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "api/api_error.h"
#include "api/records.h"
#include "common/result.h"

namespace tovira::tokens {
class TokenStore;
struct Tokens;
struct Mark;
}  // namespace tovira::tokens

namespace tovira::api {

template <class T>
using ApiResult = std::expected<T, ApiError>;

// The most of a reply body that is read. Real replies are a few hundred bytes; a body that
// grows past this is a failed body read, so a broken or hostile server cannot fill the memory.
inline constexpr std::size_t kMaxReplyBody = 1024 * 1024;

struct ClientOptions {
    // Joined with each request's path as it stands, e.g. "https://host/api/v1".
    std::string base_url;
    // PEM certificates the server's chain must lead to; nothing else is trusted.
    std::string root_certificates;
    // A request that runs out of either bound fails as a network error, so an unanswered
    // request cannot hold its caller for ever.
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds request_timeout{30'000};
};

// The account server client. Copies share one HTTP client and its open connections; every
// operation is one blocking request, callable from any thread at once.
class ApiClient {
  public:
    // The compiled-in base URL and public root certificates.
    static Result<ApiClient> create();
    static Result<ApiClient> create(ClientOptions options);

    ApiResult<SignInData> sign_in(const std::string& email, const std::string& password) const;
    ApiResult<RefreshData> refresh(const std::string& refresh_token) const;
    ApiResult<MeData> me(const std::string& access_token) const;
    ApiResult<AppConfigs> app_configs() const;

    // The profile for stored tokens: `me`, and on an unauthorized answer one `refresh` (the new
    // access token replaces the stored one) and a second `me`. Clears the stored tokens when
    // the refresh or the second `me` is unauthorized. `tokens` were read at `since`: once a
    // sign-in or sign-out has been written after it, the store is left alone.
    ApiResult<MeData> me_with_refresh(const tokens::TokenStore& store, const tokens::Tokens& tokens,
                                      tokens::Mark since, std::ostream& errors) const;

    const std::string& base_url() const;

    struct Shared;  // the HTTP client and options all copies share; defined with the client

  private:
    explicit ApiClient(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<const Shared> shared_;
};

// The base URL and the public root certificates built into the program.
std::string_view compiled_in_base_url();
std::string_view compiled_in_root_certificates();

}  // namespace tovira::api
