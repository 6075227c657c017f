// A request path on the application's own scheme, through percent-decoding and the asset
// fallback, against the test site (which has a nested index page) and against no pages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "shell/asset_table.h"
#include "shell/assets.h"
#include "shell/page_request.h"

namespace tovira::fuzz {
extern const shell::AssetTable site;
}

namespace {

using namespace tovira;

class NoPages final : public shell::AssetProvider {
  public:
    std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return {}; }
    void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&)
        const override {}
    std::vector<shell::CspHash> script_hashes(std::string_view) const override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);

    const std::string decoded = shell::percent_decode_lossy(path);
    fuzz::require(!utf8::validate(decoded), "a decoded path is valid UTF-8", path);
    fuzz::require(shell::percent_decode_lossy(path) == decoded, "the same path decodes the same",
                  path);
    // A path without escapes that is already valid UTF-8 decodes to itself.
    if (path.find('%') == std::string_view::npos && !utf8::validate(path)) {
        fuzz::require(decoded == path, "plain text decodes to itself", path);
    }

    static const shell::EmbeddedAssets site(fuzz::site);
    const auto page = shell::resolve_page_request(site, path);
    // The site has a main page, so every path is answered: by a file or by the main page.
    fuzz::require(page.has_value(), "every path falls back to the main page", path);
    const auto stored = site.get(page->key);
    fuzz::require(stored.has_value() && *stored == page->body, "the answer is the asset's bytes",
                  page->key);
    fuzz::require(page->mime_type == shell::mime_type_for(page->key),
                  "the type follows the answering key", page->key);
    fuzz::require(page->key.starts_with('/'), "keys start with a slash", page->key);
    fuzz::require(shell::resolve_page_request(site, path)->key == page->key,
                  "the same path gets the same page", path);

    fuzz::require(!shell::resolve_page_request(NoPages{}, path).has_value(),
                  "without pages nothing answers", path);
    return 0;
}
