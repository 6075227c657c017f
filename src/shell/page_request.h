#pragma once

// How a page request on the application's own scheme is answered from the asset provider.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"

namespace tovira::shell {

struct PageResponse {
    std::string key;  // the asset that answered, e.g. "/index.html"
    std::string mime_type;
    std::vector<std::uint8_t> body;
};

// `path` is the request's path after the origin, without query or fragment. Unknown paths
// fall back to the main page, so history routes of the single-page app load it; nothing
// means that not even the main page exists.
std::optional<PageResponse> resolve_page_request(const AssetProvider& assets,
                                                 std::string_view path);

// Percent-decodes, then reads the bytes as UTF-8 with U+FFFD for each invalid sequence.
std::string percent_decode_lossy(std::string_view text);

// "text/html", "text/javascript", ... from the key's extension.
std::string_view mime_type_for(std::string_view key);

}  // namespace tovira::shell
