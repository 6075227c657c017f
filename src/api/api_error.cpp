/*
 * Turns an account-server failure into the fixed text a page receives, one form per kind.
 */
#include "api/api_error.h"

#include <fmt/format.h>

namespace tovira::api {

std::string to_page_text(const ApiError& error) {
    switch (error.kind) {
        case ApiError::Kind::Network:
            return "NETWORK_ERROR";
        case ApiError::Kind::Unauthorized:
            return "UNAUTHORIZED";
        case ApiError::Kind::Server:
            // The status and message go in as they are, so status 503 with message "busy" gives
            // "SERVER_ERROR_503: busy".
            return fmt::format("SERVER_ERROR_{}: {}", error.status, error.message);
        case ApiError::Kind::Decode:
            return fmt::format("DECODE_ERROR: {}", error.message);
    }
    // Reached only when `kind` holds a value outside the four listed kinds.
    return "NETWORK_ERROR";
}

}  // namespace tovira::api
