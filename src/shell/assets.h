#pragma once

// The asset provider: the embedded front end, decoded on each request.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.h"

namespace tovira::shell {

struct CspHash {
    enum class Kind { script } kind = Kind::script;
    std::string_view value;

    friend bool operator==(const CspHash&, const CspHash&) = default;
};

class AssetProvider {
  public:
    virtual ~AssetProvider() = default;
    // Called once after the configured windows exist, before the setup hook.
    virtual void setup() {}
    // The file's bytes, or nothing when the key is unknown or its stream does not decode.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    // Every entry with its stored (compressed) bytes, in table order.
    virtual void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&
                             visit) const = 0;
    // The page's own script hashes, then the global ones.
    virtual std::vector<CspHash> script_hashes(std::string_view page) const = 0;
};

// Holds only references to static data; safe to use from any number of threads.
class EmbeddedAssets final : public AssetProvider {
  public:
    explicit EmbeddedAssets(const AssetTable& table) : table_(table) {}

    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
    void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
        const override;
    std::vector<CspHash> script_hashes(std::string_view page) const override;

  private:
    AssetTable table_;
};

// One brotli stream decoded through 4,096-byte buffers; nothing on any decoding error.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored);

}  // namespace tovira::shell
