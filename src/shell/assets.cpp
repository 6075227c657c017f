/*
 * Serves the embedded front end. A key is hashed into the generated slot table, the entry in that
 * slot is confirmed by comparing its key, and its stored brotli stream is decoded in full on every
 * request. The decoder feeds the stream through fixed input and output buffers and accepts only a
 * stream that ends exactly at the last stored byte. A page's script hashes are gathered from the
 * table's per-page list, then its global list.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace tovira::shell {

namespace {

// Lets unique_ptr free the decoder on every return path, errors included.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

constexpr std::size_t buffer_size = 4096;

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    // Most files need no regrowth: the stored size is a fair first guess.
    out.reserve(stored.size());
    std::array<std::uint8_t, buffer_size> input{};
    std::array<std::uint8_t, buffer_size> output{};
    std::size_t consumed = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = input.data();
    // Input is refilled only once the decoder has used all of it. The decoder then fills the
    // output buffer, and whatever it produced is appended before the result is examined.
    while (true) {
        if (available_in == 0 && consumed < stored.size()) {
            available_in = std::min(buffer_size, stored.size() - consumed);
            std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(consumed), available_in,
                        input.begin());
            consumed += available_in;
            next_in = input.data();
        }
        std::size_t available_out = output.size();
        std::uint8_t* next_out = output.data();
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.insert(out.end(), output.data(), next_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean it is not one clean stream.
                if (available_in != 0 || consumed != stored.size()) {
                    return std::nullopt;
                }
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // The decoder still wants input after every stored byte went in, so the stream
                // stops early.
                if (consumed == stored.size()) {
                    return std::nullopt;  // truncated
                }
                break;
            // The output buffer is full: loop again to drain more without reading new input.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
    if (table_.slots.empty()) {
        return std::nullopt;
    }
    // A single probe with no chain, since keys never share a slot. A -1 slot, an index out of
    // range, or a different key at that index all mean the key is absent.
    std::int32_t index = table_.slots[asset_slot_hash(table_.seed, key) % table_.slots.size()];
    if (index < 0 || static_cast<std::size_t>(index) >= table_.entries.size() ||
        table_.entries[static_cast<std::size_t>(index)].key != key) {
        return std::nullopt;
    }
    return brotli_decode(table_.entries[static_cast<std::size_t>(index)].stored);
}

void EmbeddedAssets::iterate(
    const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit) const {
    for (const AssetEntry& entry : table_.entries) {
        visit(entry.key, entry.stored);
    }
}

std::vector<CspHash> EmbeddedAssets::script_hashes(std::string_view page) const {
    std::vector<CspHash> hashes;
    for (const PageScriptHashes& own : table_.page_script_hashes) {
        // Pages match by exact string; a page with no list of its own still gets the global
        // hashes.
        if (own.page == page) {
            for (std::string_view h : own.hashes) {
                hashes.push_back({CspHash::Kind::script, h});
            }
        }
    }
    for (std::string_view h : table_.global_script_hashes) {
        hashes.push_back({CspHash::Kind::script, h});
    }
    return hashes;
}

}  // namespace tovira::shell
