// Embeds a built front-end folder: every file as one brotli stream (22-bit window) under a
// perfect hash of its key, plus the CSP hash of every script in the order the pages load them.
// A missing folder yields an empty table, so that builds without a front end still link.
//
// usage: gen_assets <folder> <out.cpp> <namespace> <variable>

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "gen_common.h"
#include "shell/asset_table.h"

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key;
    std::string bytes;
};

std::vector<File> collect(const fs::path& root) {
    std::vector<File> files;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        return files;
    }
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) {
            continue;
        }
        bool ok = false;
        std::string bytes = gen::read_file(item.path().string(), ok);
        if (!ok) {
            throw std::runtime_error("cannot read " + item.path().string());
        }
        files.push_back(
            {"/" + item.path().lexically_relative(root).generic_string(), std::move(bytes)});
    }
    std::ranges::sort(files, {}, &File::key);
    return files;
}

std::string compress(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                              reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_FALSE) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string script_hash(const std::string& bytes) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                               g_checksum_free);
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum.get(), digest, &length);
    std::unique_ptr<gchar, decltype(&g_free)> text(g_base64_encode(digest, length), g_free);
    return "'sha256-" + std::string(text.get()) + "'";
}

// The script keys that a page loads itself through <script src>, resolved against the page's
// folder. Addresses on other hosts are not ours.
std::vector<std::string> page_scripts(const File& page) {
    static const std::regex tag(R"re(<script\b[^>]*?\bsrc\s*=\s*["']([^"'#?]+))re",
                                std::regex::icase);
    std::vector<std::string> keys;
    for (std::sregex_iterator it(page.bytes.begin(), page.bytes.end(), tag), end; it != end; ++it) {
        std::string src = (*it)[1];
        if (src.starts_with("//") || src.find("://") != std::string::npos) continue;
        fs::path path =
            src.starts_with("/") ? fs::path(src) : fs::path(page.key).parent_path() / src;
        keys.push_back(path.lexically_normal().generic_string());
    }
    return keys;
}

// Scripts in the order the pages load them: first the chunks they import (every script that
// is no page's own), then the main page's script, then those of the other pages by key.
std::vector<const File*> scripts_in_load_order(const std::vector<File>& files) {
    std::vector<const File*> pages;
    for (const auto& f : files) {
        if (f.key.ends_with(".html")) pages.push_back(&f);
    }
    std::ranges::stable_partition(pages, [](const File* p) { return p->key == "/index.html"; });
    std::vector<std::string> own;
    for (const File* page : pages) {
        for (auto& key : page_scripts(*page)) {
            if (std::ranges::find(own, key) == own.end()) own.push_back(std::move(key));
        }
    }
    std::vector<const File*> ordered;
    for (const auto& f : files) {
        if (f.key.ends_with(".js") && std::ranges::find(own, f.key) == own.end()) {
            ordered.push_back(&f);
        }
    }
    for (const auto& key : own) {
        auto it = std::ranges::find(files, key, &File::key);
        if (it != files.end() && key.ends_with(".js")) ordered.push_back(&*it);
    }
    return ordered;
}

// Smallest seed (for the smallest table) under which every key has a slot of its own.
std::pair<std::uint64_t, std::vector<std::int32_t>> perfect_hash(const std::vector<File>& files) {
    for (std::size_t size = std::max<std::size_t>(1, files.size() * 2);; size *= 2) {
        for (std::uint64_t seed = 0; seed < 100000; ++seed) {
            std::vector<std::int32_t> slots(size, -1);
            bool clash = false;
            for (std::size_t i = 0; i < files.size() && !clash; ++i) {
                auto& slot = slots[tovira::shell::asset_slot_hash(seed, files[i].key) % size];
                clash = slot != -1;
                slot = static_cast<std::int32_t>(i);
            }
            if (!clash) {
                return {seed, std::move(slots)};
            }
        }
    }
}

std::string generate(const std::vector<File>& files, const std::string& ns,
                     const std::string& name) {
    std::string out =
        "// Generated by tools/gen_assets from the built front end. Do not edit.\n"
        "#include \"shell/asset_table.h\"\n\n"
        "namespace " +
        ns + " {\nnamespace {\nusing tovira::shell::AssetEntry;\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += gen::bytes_array("stored" + std::to_string(i), compress(files[i].bytes));
    }
    std::vector<std::string> hashes;
    for (const File* script : scripts_in_load_order(files)) {
        hashes.push_back(script_hash(script->bytes));
    }
    if (!files.empty()) {
        out += "constexpr AssetEntry entries[] = {\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            out += "    {" + gen::literal(files[i].key) + ", stored" + std::to_string(i) + "},\n";
        }
        out += "};\n";
        const auto [seed, slots] = perfect_hash(files);
        out += "constexpr std::int32_t slots[] = {";
        for (auto s : slots) {
            out += std::to_string(s) + ", ";
        }
        out += "};\nconstexpr std::uint64_t seed = " + std::to_string(seed) + "U;\n";
    }
    if (!hashes.empty()) {
        out += "constexpr std::string_view hashes[] = {\n";
        for (const auto& h : hashes) {
            out += "    " + gen::literal(h) + ",\n";
        }
        out += "};\n";
    }
    out += "}  // namespace\n\n";
    out += "extern const tovira::shell::AssetTable " + name + ";\n";
    out += "const tovira::shell::AssetTable " + name + " = {";
    out += files.empty() ? "{}, {}, 0" : "entries, slots, seed";
    out += hashes.empty() ? ", {}" : ", hashes";
    out += ", {}};\n\n}  // namespace " + ns + "\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: gen_assets <folder> <out.cpp> <namespace> <variable>\n";
        return 2;
    }
    try {
        if (!gen::write_if_changed(argv[2], generate(collect(argv[1]), argv[3], argv[4]))) {
            std::cerr << "gen_assets: cannot write " << argv[2] << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "gen_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
