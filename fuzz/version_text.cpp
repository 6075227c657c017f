// The version text the account server announces, through the update check's reading and
// comparison. The input holds up to three version texts, one per line.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "version/update_check.h"

namespace {

using namespace tovira;
using version::Triple;

// Writes the triple as "major.minor.patch", so {1, 2, 3} becomes "1.2.3".
std::string written(const Triple& t) { return fmt::format("{}.{}.{}", t.major, t.minor, t.patch); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view rest = input;
    std::vector<std::string_view> texts;
    // Splits at no more than the first two newlines, so "1\n2\n3\n4" gives "1", "2" and "3\n4".
    while (texts.size() < 2) {
        const auto newline = rest.find('\n');
        if (newline == std::string_view::npos) break;
        texts.push_back(rest.substr(0, newline));
        rest.remove_prefix(newline + 1);
    }
    // The remainder is always added, so empty input still yields one empty text to check.
    texts.push_back(rest);

    for (std::string_view text : texts) {
        const Triple t = version::parse(text);
        // Parses the same text twice to check that reading depends on the text alone.
        fuzz::require(version::parse(text) == t, "the same text reads the same", text);
        // The plain written form, and it with the decorations the reader drops, read back alike.
        const std::string plain = written(t);
        fuzz::require(version::parse(plain) == t, "a version reads back from its written form",
                      text);
        // Wraps the written form in white space, a doubled leading v, a pre-release and a build
        // suffix, and expects the same triple back.
        fuzz::require(version::parse(" \tvv" + plain + "-rc.1+build.7\n") == t,
                      "white space, leading v and suffixes are dropped", text);
        fuzz::require(!version::is_newer(text, text), "no version is newer than itself", text);
        fuzz::require(!version::is_newer(text, plain), "no version is newer than its written form",
                      text);
    }
    // Runs over every ordered pair and triple of texts, with repeats, so three texts give nine
    // pairs and 27 triples.
    for (std::string_view a : texts) {
        for (std::string_view b : texts) {
            fuzz::require(!(version::is_newer(a, b) && version::is_newer(b, a)),
                          "of two versions at most one is newer", input);
            for (std::string_view c : texts) {
                if (version::is_newer(a, b) && version::is_newer(b, c)) {
                    fuzz::require(version::is_newer(a, c), "newer is transitive", input);
                }
            }
        }
    }
    // Zero is the only return value.
    return 0;
}
