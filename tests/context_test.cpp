/*
 * Tests the pieces of the application context: the compiled-in configuration and package info,
 * version and URL parsing, the default window icon, the Brotli-compressed embedded assets with
 * their script hashes, page-request resolution and building the context on its own thread. The
 * asset tests read the fixture folder from disk and compare each file with what EmbeddedAssets
 * yields from fixture_site, so the folder and the table must hold the same files under the same
 * keys. The death tests run create_context_on_thread in a child process and check its exit code
 * and its messages.
 */
#include "shell/context.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "shell/page_request.h"

namespace fs = std::filesystem;
using namespace tovira::shell;

namespace tovira::test {
// The table EmbeddedAssets is built from, whose entries must match the fixture folder file by
// file.
extern const AssetTable fixture_site;
}

namespace {

// The folder's location comes from the build definition TOVIRA_FIXTURE_SITE.
const fs::path site = TOVIRA_FIXTURE_SITE;

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the fixture folder by its key ("/assets/x.js").
std::map<std::string, std::vector<std::uint8_t>> site_files() {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& item : fs::recursive_directory_iterator(site)) {
        if (item.is_regular_file()) {
            files["/" + item.path().lexically_relative(site).generic_string()] =
                read_bytes(item.path());
        }
    }
    return files;
}

// Builds a CSP source of the form 'sha256-<base64>': the 32-byte digest encodes to 44 characters,
// so with the prefix and the quotes the text is 53 characters long.
std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                               g_checksum_free);
    g_checksum_update(sum.get(), bytes.data(), static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum.get(), digest, &length);
    std::unique_ptr<gchar, decltype(&g_free)> text(g_base64_encode(digest, length), g_free);
    return "'sha256-" + std::string(text.get()) + "'";
}

// ---- configuration

TEST(Config, HoldsTheCompiledInValues) {
    // Builds from the generated configuration that the binary carries, not from a file read at run
    // time.
    auto config = build_config(generated::config);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->product_name, "tovira");
    EXPECT_EQ(config->version, "0.3.2");
    EXPECT_EQ(config->identifier, "com.tovira.app");

    ASSERT_EQ(config->windows.size(), 1U);
    const WindowConfig& main = config->windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Tovira");
    EXPECT_EQ(main.width, 800.0);
    EXPECT_EQ(main.height, 600.0);
    EXPECT_TRUE(main.visible && main.focus && main.resizable && main.closable);
    EXPECT_FALSE(main.center || main.maximized || main.fullscreen || main.always_on_top);

    EXPECT_EQ(config->build.dev_url.port, 1420);
    EXPECT_EQ(config->build.dev_url.path, "/");
    EXPECT_EQ(
        config->bundle_icons,
        (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"}));
    // Every security option in the configuration is off.
    EXPECT_FALSE(config->security.csp);
    EXPECT_FALSE(config->security.dev_csp);
    EXPECT_FALSE(config->security.asset_protocol);
    EXPECT_FALSE(config->security.freeze_prototype);
    EXPECT_FALSE(config->with_global_api);
    EXPECT_FALSE(config->has_tray_icon);

    auto package = build_package_info(generated::config);
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(package->name, "tovira");
    // The fields are major, minor, patch, pre-release and build metadata.
    EXPECT_EQ(package->version, (SemVer{0, 3, 2, "", ""}));
    EXPECT_EQ(package->authors, "you");
    EXPECT_EQ(package->native_name, "tovira");
    EXPECT_FALSE(package->description.empty());
}

TEST(Config, ParsesOnlyWellFormedVersions) {
    struct Case {
        std::string_view text;
        std::optional<SemVer> expected;
    };
    // Exactly three numeric parts are needed; a leading zero, a non-numeric part or an empty
    // pre-release after the dash is rejected.
    const Case cases[] = {
        {"0.3.2", SemVer{0, 3, 2, "", ""}},
        {"10.20.30-rc.1+build.5", SemVer{10, 20, 30, "rc.1", "build.5"}},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_semver(c.text);
        EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        if (parsed && c.expected) {
            EXPECT_EQ(*parsed, *c.expected) << c.text;
        }
    }
}

TEST(Config, ParsesOnlyAbsoluteUrls) {
    // A scheme and a host are required, and a port above 65535 is rejected.
    const std::pair<std::string_view, bool> cases[] = {
        {"http://localhost:1420/", true}, {"https://example.com", true},
        {"localhost:1420", false},        {"/index.html", false},
        {"http://:1420/", false},         {"http://host:99999/", false},
    };
    for (auto [text, ok] : cases) {
        EXPECT_EQ(parse_url(text).has_value(), ok) << text;
    }
}

TEST(Config, DefaultWindowIconIsStraightRgba32) {
    Image icon = default_window_icon();
    EXPECT_EQ(icon.width, 32U);
    EXPECT_EQ(icon.height, 32U);
    // 32 x 32 pixels x 4 bytes of RGBA gives 4096 bytes.
    ASSERT_EQ(icon.rgba.size(), 4096U);
    // With premultiplied alpha no colour value could exceed its pixel's alpha.
    bool colour_above_alpha = false;
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        const std::uint8_t alpha = icon.rgba[i + 3];
        colour_above_alpha = colour_above_alpha || icon.rgba[i] > alpha ||
                             icon.rgba[i + 1] > alpha || icon.rgba[i + 2] > alpha;
    }
    // At least one pixel has a colour value above its alpha, which only straight, not
    // premultiplied, RGBA allows.
    EXPECT_TRUE(colour_above_alpha);
    // Transparent corners, the red mark in the middle of the top edge's band, white in the centre.
    EXPECT_EQ(icon.rgba[3], 0);
    // Row 16, column 16: (16 * 32 + 16) * 4 = 2112, the first byte of the centre pixel.
    const std::size_t centre = (16 * 32 + 16) * 4;
    EXPECT_EQ(icon.rgba[centre + 3], 255);
    EXPECT_GT(icon.rgba[centre + 1], 200);
}

// ---- assets

TEST(Assets, GetReturnsEveryStoredFileUnchanged) {
    EmbeddedAssets assets(tovira::test::fixture_site);
    auto files = site_files();
    // Guards against an empty or partly read folder making the loop below pass trivially.
    ASSERT_GE(files.size(), 8U);
    for (const auto& [key, bytes] : files) {
        auto got = assets.get(key);
        ASSERT_TRUE(got) << key;
        EXPECT_EQ(*got, bytes) << key;
    }
    // Lookups need the exact key, so no leading slash or a different case finds nothing.
    EXPECT_FALSE(assets.get("/missing.html"));
    EXPECT_FALSE(assets.get("index.html"));
    EXPECT_FALSE(assets.get("/Index.html"));
}

TEST(Assets, IterateYieldsTheCompressedStreams) {
    EmbeddedAssets assets(tovira::test::fixture_site);
    auto files = site_files();
    std::vector<std::string> keys;
    assets.iterate([&](std::string_view key, std::span<const std::uint8_t> stored) {
        keys.emplace_back(key);
        const auto& file = files.at(std::string(key));
        // The stored bytes differ from the file, showing they are the compressed form, and
        // decoding them gives the file back.
        EXPECT_NE(std::vector<std::uint8_t>(stored.begin(), stored.end()), file) << key;
        auto decoded = brotli_decode(stored);
        ASSERT_TRUE(decoded) << key;
        EXPECT_EQ(*decoded, file) << key;
    });
    // Iteration visits each stored entry, with one entry per file of the folder.
    EXPECT_EQ(keys.size(), files.size());
}

TEST(Assets, ScriptHashesAreTheGlobalListForEveryPage) {
    EmbeddedAssets assets(tovira::test::fixture_site);
    // The chunk both pages import, then the main page's script, then the About page's: the
    // order the pages load them, not the order of the file names.
    auto files = site_files();
    std::vector<std::string> expected;
    for (const char* key :
         {"/assets/shared-c3d4.js", "/assets/main-a1b2.js", "/assets/about-0a9b.js"}) {
        expected.push_back(sha256_source(files.at(key)));
    }
    // The same three hashes, in the same order, come back for each page, including one in a
    // subfolder.
    for (std::string_view page : {"/index.html", "/about.html", "/guide/index.html"}) {
        auto hashes = assets.script_hashes(page);
        ASSERT_EQ(hashes.size(), expected.size()) << page;
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            EXPECT_EQ(hashes[i].kind, CspHash::Kind::script);
            EXPECT_EQ(hashes[i].value, expected[i]) << page;
            EXPECT_EQ(hashes[i].value.size(), 53U);
        }
    }
}

// A copy of the fixture table whose one entry carries other bytes.
struct AlteredTable {
    std::vector<AssetEntry> entries;
    std::vector<std::uint8_t> bytes;
    AssetTable table;

    AlteredTable(std::string_view key,
                 const std::function<void(std::vector<std::uint8_t>&)>& alter) {
        table = tovira::test::fixture_site;
        entries.assign(table.entries.begin(), table.entries.end());
        // Only the entry with this key is altered; every other entry keeps its stored bytes.
        for (AssetEntry& entry : entries) {
            if (entry.key == key) {
                bytes.assign(entry.stored.begin(), entry.stored.end());
                alter(bytes);
                entry.stored = bytes;
            }
        }
        table.entries = entries;
    }
};

TEST(Assets, AStreamThatDoesNotDecodeReadsAsMissing) {
    // Cutting the stream in half, emptying it, filling it with 0xff or appending a byte each make
    // decoding fail, and get then reports the entry as missing while other entries still read.
    const std::pair<std::string_view, std::function<void(std::vector<std::uint8_t>&)>>
        corruptions[] = {
            {"truncated", [](auto& b) { b.resize(b.size() / 2); }},
            {"empty", [](auto& b) { b.clear(); }},
            {"garbage", [](auto& b) { std::fill(b.begin(), b.end(), 0xff); }},
            {"trailing bytes", [](auto& b) { b.push_back(0x2a); }},
        };
    for (const auto& [name, alter] : corruptions) {
        for (std::string_view key : {"/about.html", "/assets/shared-c3d4.js"}) {
            AlteredTable altered(key, alter);
            EmbeddedAssets assets(altered.table);
            EXPECT_FALSE(assets.get(key)) << name << " " << key;
            EXPECT_TRUE(assets.get("/index.html")) << name << " " << key;
        }
    }

    // The page request then falls back to the main page.
    AlteredTable altered("/about.html", [](auto& b) { b.resize(3); });
    EmbeddedAssets assets(altered.table);
    auto response = resolve_page_request(assets, "/about.html");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->key, "/index.html");
}

// ---- page requests

TEST(PageRequest, ResolvesThroughTheFallbackChain) {
    EmbeddedAssets assets(tovira::test::fixture_site);
    struct Case {
        std::string_view path;
        std::string_view key;
        std::string_view mime;
    };
    // Cases cover "/" and the empty path, a missing ".html" extension with or without a trailing
    // slash, a folder's index page, unknown routes, percent-escaped dots, a wrong letter case and
    // an undecodable escape; paths with no match are served the main page, and the MIME type
    // follows the served file's extension.
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/about.html", "/about.html", "text/html"},
        {"/about", "/about.html", "text/html"},
        {"/about/", "/about.html", "text/html"},
        {"/guide", "/guide/index.html", "text/html"},
        {"/settings", "/index.html", "text/html"},
        {"/login", "/index.html", "text/html"},
        {"/wordbook/3", "/index.html", "text/html"},
        {"/assets/", "/index.html", "text/html"},
        {"/index%2Ehtml", "/index.html", "text/html"},
        {"/assets/main-a1b2%2ejs", "/assets/main-a1b2.js", "text/javascript"},
        {"/Index.html", "/index.html", "text/html"},
        {"/assets/main-a1b2.js", "/assets/main-a1b2.js", "text/javascript"},
        {"/assets/style-e5f6.css", "/assets/style-e5f6.css", "text/css"},
        {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
        {"/logo.png", "/logo.png", "image/png"},
        {"/%FF", "/index.html", "text/html"},
    };
    auto files = site_files();
    for (const Case& c : cases) {
        auto response = resolve_page_request(assets, c.path);
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(response->key, c.key) << c.path;
        EXPECT_EQ(response->mime_type, c.mime) << c.path;
        // The body equals the file on disk, so the response carries decompressed bytes.
        EXPECT_TRUE(response->body == files.at(std::string(c.key))) << c.path;
    }
}

TEST(PageRequest, FailsOnlyWithoutAMainPage) {
    // With no main page there is nothing to fall back to, so every request fails.
    EmbeddedAssets empty(AssetTable{});
    EXPECT_FALSE(resolve_page_request(empty, "/"));
    EXPECT_FALSE(resolve_page_request(empty, "/about"));
}

TEST(PageRequest, PercentDecodesAsUtf8WithReplacements) {
    // Each invalid UTF-8 byte or cut-short sequence becomes U+FFFD: an overlong pair gives two, an
    // encoded surrogate three, a sequence cut short by a plain byte one; a "%" not followed by two
    // hex digits stays as text.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain/path", "plain/path"},
        {"%41%2e%2F", "A./"},
        {"%E2%82%AC", "\u20ac"},
        {"w%C3%B6rter", "w\u00f6rter"},
        {"%FF", "\ufffd"},
        {"%C3", "\ufffd"},
        {"%E2%82x", "\ufffdx"},
        {"%C0%AF", "\ufffd\ufffd"},
        {"%ED%A0%80", "\ufffd\ufffd\ufffd"},
        {"100%", "100%"},
        {"%zz%4", "%zz%4"},
    };
    for (auto [in, out] : cases) {
        EXPECT_EQ(percent_decode_lossy(in), out) << in;
    }
}

// ---- the context

TEST(Context, AssemblesEveryPart) {
    auto context = build_application_context(tovira::test::fixture_site);
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->config.identifier, "com.tovira.app");
    EXPECT_EQ(context->package_info.version, (SemVer{0, 3, 2, "", ""}));
    ASSERT_TRUE(context->default_window_icon);
    EXPECT_EQ(context->default_window_icon->width, 32U);
    EXPECT_EQ(context->default_window_icon->height, 32U);
    // Borrowed, not copied.
    EXPECT_EQ(context->default_window_icon->rgba.data(),
              generated::default_window_icon.rgba.data());
    // Matches has_tray_icon being false in the configuration.
    EXPECT_FALSE(context->tray_icon);
    ASSERT_TRUE(context->authority);
    // The count of allowed permissions the compiled-in rules resolve to.
    EXPECT_EQ(context->authority->resolved().allowed.size(), 109U);
    ASSERT_TRUE(context->assets);
    // Assets come back decompressed, equal to the file on disk.
    EXPECT_EQ(context->assets->get("/index.html"), read_bytes(site / "index.html"));
}

TEST(Context, IsBuiltOnAThreadWithAnEightMebibyteStack) {
    pthread_t caller = pthread_self();
    bool other_thread = false;
    std::size_t stack = 0;
    // The callback records from inside the building thread whether it differs from the caller and
    // what stack size it got.
    ApplicationContext context = create_context_on_thread([&] {
        other_thread = pthread_equal(pthread_self(), caller) == 0;
        pthread_attr_t attr;
        // pthread_getattr_np reports the running thread's attributes, including its stack size.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return build_application_context(tovira::test::fixture_site);
    });
    EXPECT_TRUE(other_thread);
    // The stack may be larger than asked for, hence at least rather than equal.
    EXPECT_GE(stack, context_thread_stack);
    ASSERT_TRUE(context.assets);
    EXPECT_TRUE(context.assets->get("/about.html"));
}

TEST(ContextDeathTest, ExitsWith101WhenTheContextCannotBeBuilt) {
    // The threadsafe style re-runs the test binary in the child, so the process that dies starts
    // fresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A returned error and a thrown exception both end the process with exit code 101 and print
    // the thread name and the cause before the final line.
    EXPECT_EXIT(create_context_on_thread([]() -> tovira::Result<ApplicationContext> {
                    return std::unexpected("invalid semantic version \"x\"");
                }),
                testing::ExitedWithCode(101),
                "thread 'gen-context' failed: invalid semantic version \"x\"\n"
                "the generated application context failed during its creation\n");
    EXPECT_EXIT(create_context_on_thread([]() -> tovira::Result<ApplicationContext> {
                    throw std::runtime_error("unexpected");
                }),
                testing::ExitedWithCode(101),
                "thread 'gen-context' failed: unexpected\n.*failed during its creation");
}

TEST(ContextDeathTest, ExitsWith101WhenTheThreadCannotStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No machine can map a stack this large.
    EXPECT_EXIT(create_context_on_thread(
                    [] { return build_application_context(tovira::test::fixture_site); },
                    std::size_t{1} << 60),
                testing::ExitedWithCode(101),
                "unable to create thread with 8MiB stack: .*os error");
}

}  // namespace
