#include "common/utf8.h"

#include <cstddef>

namespace tovira {
namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of the maximal
// ill-formed prefix that one U+FFFD stands for.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) return 1;
    std::size_t extra = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const bool in_range = i + k < s.size() && (k == 1 ? at(i + k) >= lo && at(i + k) <= hi
                                                          : at(i + k) >= 0x80 && at(i + k) <= 0xBF);
        if (!in_range) {
            bad = k;
            return 0;
        }
    }
    return extra + 1;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    for (std::size_t i = 0, bad = 0; i < bytes.size();) {
        const std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0, bad = 0; i < bytes.size();) {
        const std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace tovira
