#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tovira::api {

// Failure of one request to the account server. The sign-in restore branches on the kind.
struct ApiError {
    enum class Kind {
        Network,       // no response arrived
        Unauthorized,  // the server refused the token
        Server,        // any other status outside 200..299; `status` and `message` are set
        Decode,        // a success status whose reply cannot be used; `message` says why
    };

    Kind kind = Kind::Network;
    std::uint16_t status = 0;
    std::string message;

    static ApiError network() { return {Kind::Network, 0, {}}; }
    static ApiError unauthorized() { return {Kind::Unauthorized, 0, {}}; }
    static ApiError server(std::uint16_t status, std::string message) {
        return {Kind::Server, status, std::move(message)};
    }
    static ApiError decode(std::string message) { return {Kind::Decode, 0, std::move(message)}; }

    bool operator==(const ApiError&) const = default;
};

// The text a page receives for the error: "NETWORK_ERROR", "UNAUTHORIZED",
// "SERVER_ERROR_<status>: <message>" or "DECODE_ERROR: <message>".
std::string to_page_text(const ApiError& error);

}  // namespace tovira::api
