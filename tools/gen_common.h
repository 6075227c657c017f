#pragma once

// Helpers shared by the build-time generators.

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace gen {

// A C++ string literal holding exactly the bytes of `text`.
inline std::string literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// A constant byte array named `name` holding exactly `bytes`.
inline std::string bytes_array(std::string_view name, std::string_view bytes) {
    std::string out = "constexpr std::uint8_t " + std::string(name) + "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += (i % 24 == 0 ? "\n    " : "") +
               std::to_string(static_cast<unsigned char>(bytes[i])) + ",";
    }
    return out + "\n};\n";
}

inline std::string read_file(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rewrites `path` only when its contents change, so that an unchanged input does not
// force a recompile of everything that depends on the generated file.
inline bool write_if_changed(const std::string& path, const std::string& text) {
    bool exists = false;
    if (read_file(path, exists) == text && exists) {
        return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace gen
