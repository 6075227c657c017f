/*
 * UTF-8 checking, decoding, trimming and repair, in two groups: the tovira::utf8 functions all
 * rest on check_at, while is_utf8 and to_utf8_lossy rest on sequence_at. Both checkers apply the
 * same lead-byte table and second-byte limits, and both return 0 for a bad sequence. They differ
 * only in how they report a text that ends inside a sequence: check_at sets error_len to 0, while
 * sequence_at sets bad to the number of bytes present. validate finds the first fault, describe
 * words it, and trim_white_space uses sequence_length and decode to walk characters from either
 * end.
 */
#include "common/utf8.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace tovira::utf8 {

namespace {

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Checks the sequence at `pos`. Returns its length, or 0 with `error_len` set to the length of the
// bad prefix (0 when the text ends inside the sequence). The accepted second bytes exclude
// overlong forms, surrogates and code points above U+10FFFF.
std::size_t check_at(std::string_view text, std::size_t pos, std::size_t& error_len) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const std::size_t left = text.size() - pos;
    const unsigned char first = byte(0);
    // An ASCII byte is a whole one-byte sequence, so the text length is not checked.
    if (first < 0x80) return 1;

    std::size_t width = 0;
    // Only the second byte gets narrowed limits. For example, ED A0 80 would encode a surrogate
    // and fails here with error_len 1, because A0 is above 9F.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong two-byte forms, so they fall into the final branch
    // together with 80 to BF and F5 to FF, each a one-byte bad prefix.
    if (first >= 0xC2 && first <= 0xDF) {
        width = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        width = 3;
        if (first == 0xE0) lo = 0xA0;
        if (first == 0xED) hi = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        width = 4;
        if (first == 0xF0) lo = 0x90;
        if (first == 0xF4) hi = 0x8F;
    } else {
        error_len = 1;
        return 0;
    }
    // The lead byte is the last byte of the text, so the sequence is incomplete rather than
    // invalid.
    if (left < 2) {
        error_len = 0;
        return 0;
    }
    // Only the lead byte counts as bad here, so lossy repair restarts at the second byte and may
    // keep it as the start of a valid sequence.
    if (byte(1) < lo || byte(1) > hi) {
        error_len = 1;
        return 0;
    }
    // Each later byte must be a plain continuation. For example, E2 82 41 gives error_len 2, and
    // the 41 is then read as ASCII.
    for (std::size_t i = 2; i < width; ++i) {
        if (left <= i) {
            error_len = 0;
            return 0;
        }
        if (!is_continuation(byte(i))) {
            error_len = i;
            return 0;
        }
    }
    return width;
}

}  // namespace

// valid_up_to is the index where the bad sequence starts, so every byte before it is valid UTF-8.
std::optional<Error> validate(std::string_view text) {
    std::size_t pos = 0;
    const std::size_t size = text.size();
    while (pos < size) {
        // Plain ASCII runs are the common case: check eight bytes at a time.
        while (pos + 8 <= size) {
            // memcpy reads eight bytes without an alignment requirement. If any byte has its high
            // bit set, the mask is nonzero and the chunk is left to the byte-wise check.
            std::uint64_t chunk;
            std::memcpy(&chunk, text.data() + pos, 8);
            if (chunk & 0x8080808080808080ULL) break;
            pos += 8;
        }
        // The eight-byte loop can stop exactly at the end of the text, and check_at must not be
        // called there.
        if (pos >= size) break;
        std::size_t error_len = 0;
        const std::size_t length = check_at(text, pos, error_len);
        if (length == 0) {
            Error error{pos, std::nullopt};
            // check_at's error_len of 0 becomes an empty optional, which describe words as an
            // incomplete sequence.
            if (error_len != 0) error.error_len = error_len;
            return error;
        }
        pos += length;
    }
    return std::nullopt;
}

std::string describe(const Error& error) {
    if (error.error_len) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error.error_len,
                           error.valid_up_to);
    }
    return fmt::format("incomplete utf-8 byte sequence from index {}", error.valid_up_to);
}

std::size_t sequence_length(std::string_view text, std::size_t pos) {
    // An index past the end gives 0, the same answer as a bad sequence, and the bad-prefix length
    // is dropped.
    if (pos >= text.size()) return 0;
    std::size_t error_len = 0;
    return check_at(text, pos, error_len);
}

// No checks are made: length must come from sequence_length or check_at, and any length other than
// 1 to 3 is decoded as four bytes. For example, E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
char32_t decode(std::string_view text, std::size_t pos, std::size_t length) {
    // char may be signed, so a byte such as 0xE2 would widen to 0xFFFFFFE2; the mask keeps only
    // the low eight bits.
    auto byte = [&](std::size_t i) { return static_cast<char32_t>(text[pos + i]) & 0xFF; };
    switch (length) {
        case 1:
            return byte(0);
        case 2:
            return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                   (byte(3) & 0x3F);
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = sequence_length(text, begin);
        // Trimming from the front stops at the first non-space character or at any invalid byte,
        // so bad bytes at the edge are kept.
        if (length == 0 || !is_white_space(decode(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // The last character starts at most three continuation bytes before the end.
        std::size_t start = end - 1;
        // The loop stops at begin so it never reaches back into the trimmed front. For example,
        // with 61 E3 80 80 it steps from index 3 back to 1, where E3 is the lead byte of U+3000.
        while (start > begin && end - start < 4 &&
               is_continuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        // Cutting the view at end keeps check_at from reading past the part not yet trimmed. The
        // sequence must then end exactly at end; otherwise, as with a stray continuation byte,
        // trimming stops.
        const std::size_t length = sequence_length(text.substr(0, end), start);
        if (length == 0 || start + length != end || !is_white_space(decode(text, start, length))) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string to_valid_lossy(std::string_view text) {
    std::string out;
    // This is only a starting capacity: each bad prefix becomes three bytes, so the output can
    // grow beyond the input size.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t error_len = 0;
        const std::size_t length = check_at(text, pos, error_len);
        if (length != 0) {
            out.append(text.substr(pos, length));
            pos += length;
        } else {
            // These are the three UTF-8 bytes of U+FFFD.
            out += "\xEF\xBF\xBD";
            // A sequence cut off by the end of the text is one bad sequence.
            pos = error_len == 0 ? text.size() : pos + error_len;
        }
    }
    return out;
}

}  // namespace tovira::utf8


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
    // If the text runs out at byte k, bad becomes k, so a truncated tail such as a final E2 82
    // becomes one U+FFFD covering both bytes.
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
    // bad is not used here; the first ill-formed sequence ends the check.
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
            // bad is at least 1 on every failure, so the loop always moves forward.
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace tovira
