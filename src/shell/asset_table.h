#pragma once

// The static form of the embedded front end, as the build-time generator writes it: every
// file as one brotli stream, reached through a perfect hash over the keys.

#include <cstdint>
#include <span>
#include <string_view>

namespace tovira::shell {

struct AssetEntry {
    // Path below the front-end folder with one leading "/", e.g. "/index.html".
    std::string_view key;
    // The whole file as one brotli stream.
    std::span<const std::uint8_t> stored;
};

struct PageScriptHashes {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

struct AssetTable {
    // In table order.
    std::span<const AssetEntry> entries;
    // slots[asset_slot_hash(seed, key) % slots.size()] is the index of the entry with that
    // key, or -1. No two keys share a slot.
    std::span<const std::int32_t> slots;
    std::uint64_t seed = 0;
    // "'sha256-<base64>'" of every script, for every page.
    std::span<const std::string_view> global_script_hashes;
    std::span<const PageScriptHashes> page_script_hashes;
};

// FNV-1a over the key, started from the seed. Shared by the generator and the lookup.
constexpr std::uint64_t asset_slot_hash(std::uint64_t seed, std::string_view key) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    // Final mix, so that the low bits depend on every byte.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

}  // namespace tovira::shell

namespace tovira::shell::generated {
// The built front end; defined in library tovira_embedded_assets.
extern const AssetTable embedded_assets;
}  // namespace tovira::shell::generated
