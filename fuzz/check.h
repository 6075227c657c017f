#pragma once

// What every fuzz target checks on its reader's answers. A failed check prints what was
// expected and aborts, which libFuzzer reports as a finding with the input that caused it.

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/utf8.h"

namespace tovira::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "check failed: %s\n  %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

inline void require(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

// Text the page or a JSON consumer receives: one complete JSON value in valid UTF-8.
inline void require_json(std::string_view text, const char* what) {
    require(!utf8::validate(text), what, text);
    require(nlohmann::json::accept(text), what, text);
}

// An error is always a readable text.
inline void require_error_text(std::string_view text, const char* what) {
    require(!text.empty(), what, "empty error text");
    require(!utf8::validate(text), what, text);
}

}  // namespace tovira::fuzz
