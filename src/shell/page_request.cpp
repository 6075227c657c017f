/*
 * Answers page requests on the app's own scheme from the asset provider. resolve_page_request
 * trims the path, runs it through percent_decode_lossy, then tries four asset keys in turn and
 * labels the first hit with mime_type_for. The decoding works in two passes: %XX escapes become
 * raw bytes, then utf8_sequence walks those bytes so each valid sequence is copied and each
 * invalid one becomes one U+FFFD.
 */
#include "shell/page_request.h"

#include <array>

namespace tovira::shell {

namespace {

// The digit's value 0 to 15 in either letter case, so 'b' and 'B' both give 11; -1 marks a
// character that is not hex.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `i`, or of its longest valid prefix negated
// (at least 1), which becomes one replacement character.
int utf8_sequence(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) {
        return 1;
    }
    int need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        // After E0 the first continuation byte must be at least A0 and after F0 at least 90, which
        // rejects overlong forms; after ED it must be at most 9F, which rejects surrogates, and
        // after F4 at most 8F, which keeps code points at or below U+10FFFF.
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    for (int k = 1; k <= need; ++k) {
        std::size_t at = i + static_cast<std::size_t>(k);
        unsigned char first_lo = k == 1 ? lo : 0x80;
        unsigned char first_hi = k == 1 ? hi : 0xBF;
        // A missing or out-of-range byte at position k gives -k, so the lead byte and the k-1
        // bytes that matched are swallowed by one replacement: the decoded bytes E2 82 at the end
        // of the text give -2.
        if (at >= s.size() || byte(at) < first_lo || byte(at) > first_hi) {
            return -k;
        }
    }
    return need + 1;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it, as in "%4" or "%zz", is copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        int n = utf8_sequence(bytes, i);
        if (n > 0) {
            out.append(bytes, i, static_cast<std::size_t>(n));
            i += static_cast<std::size_t>(n);
        } else {
            out += replacement;
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::string_view mime_type_for(std::string_view key) {
    struct Type {
        std::string_view extension;
        std::string_view mime;
    };
    static constexpr std::array<Type, 14> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".ico", "image/vnd.microsoft.icon"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain"},
    }};
    for (const Type& t : types) {
        // The first suffix that matches wins, and the match is case-sensitive, so "/a.min.js" is
        // text/javascript while "/A.PNG" falls through to the default.
        if (key.ends_with(t.extension)) {
            return t.mime;
        }
    }
    return "application/octet-stream";
}

std::optional<PageResponse> resolve_page_request(const AssetProvider& assets,
                                                 std::string_view path) {
    // One trailing slash is dropped, so "/settings/" is tried as "/settings", "/settings.html",
    // "/settings/index.html" and then "/index.html".
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::string decoded = percent_decode_lossy(path);
    // An empty path, or just "/", asks for the main page.
    if (decoded.empty()) {
        decoded = "index.html";
    } else if (decoded.front() == '/') {
        decoded.erase(0, 1);
    }
    const std::array<std::string, 4> candidates{
        "/" + decoded,
        "/" + decoded + ".html",
        "/" + decoded + "/index.html",
        "/index.html",
    };
    for (const std::string& key : candidates) {
        if (auto bytes = assets.get(key)) {
            return PageResponse{key, std::string(mime_type_for(key)), std::move(*bytes)};
        }
    }
    return std::nullopt;
}

}  // namespace tovira::shell
