/*
 * Tests the page access checks, both against the program's compiled capabilities and against small
 * hand-built catalogues. The Access fixture builds the permission catalogue and resolves it with
 * the compiled capabilities. It keeps one AccessAuthority for the whole suite, which tests read
 * through authority() or call(). The tests fix exact counts of manifests, permissions and resolved
 * commands, and which window each command is granted to. They also cover remote origins, URL
 * scopes, window label patterns, and resolution failing on unknown permission references.
 */
#include "shell/access.h"

#include <gtest/gtest.h>

#include <set>

using namespace tovira::shell;
using nlohmann::json;

namespace {

// The tests only read the authority, so one instance built in SetUpTestSuite serves every test in
// the suite.
class Access : public testing::Test {
  protected:
    // The capabilities are compiled first because resolve_access needs them together with the
    // catalogue. If either step fails, set-up stops and prints the error.
    static void SetUpTestSuite() {
        auto capabilities = compiled_capabilities();
        ASSERT_TRUE(capabilities) << capabilities.error();
        PermissionCatalogue catalogue = build_permission_catalogue();
        auto resolved = resolve_access(catalogue, *capabilities);
        ASSERT_TRUE(resolved) << resolved.error();
        // This raw pointer is owned by the fixture and freed in TearDownTestSuite. The catalogue
        // and the resolution are moved in, so the locals are not used afterwards.
        authority_ = new AccessAuthority(std::move(catalogue), std::move(*resolved));
    }
    static void TearDownTestSuite() {
        delete authority_;
        authority_ = nullptr;
    }

    static const AccessAuthority& authority() { return *authority_; }

    // Wraps authorize_page_call with the defaults most cases need, an empty-object argument and a
    // local origin, so a test only has to name the window and the command.
    static tovira::Result<> call(std::string_view window, std::string_view command,
                                 const json& args = json::object(),
                                 const PageOrigin& origin = PageOrigin::local()) {
        return authorize_page_call(*authority_, window, origin, command, args);
    }

    static AccessAuthority* authority_;
};

AccessAuthority* Access::authority_ = nullptr;

// Collects the command keys granted by each core manifest's default set by looking up every listed
// permission and keying each allowed command. The bare "core" manifest fails the "core:" prefix
// test, and it must: its default set names other manifests' sets while its permissions map is
// empty, so at() would throw.
std::set<std::string> core_default_keys(const PermissionCatalogue& catalogue) {
    std::set<std::string> keys;
    for (const auto& [manifest_key, manifest] : catalogue) {
        if (!manifest_key.starts_with("core:")) {
            continue;
        }
        for (const std::string& id : manifest.default_set.permissions) {
            for (const std::string& command : manifest.permissions.at(id).commands_allow) {
                keys.insert(command_key(manifest_key, command));
            }
        }
    }
    return keys;
}

// Pins the built catalogue. The rows give each manifest's key, permission count and default-set
// size, in iteration order. The permission counts add up to 357: 0+28+8+10+44+16+2+22+36+152+32+7.
TEST_F(Access, CatalogueHoldsTwelveManifestsAnd357Permissions) {
    struct Row {
        std::string_view manifest;
        std::size_t permissions;
        std::size_t in_default_set;
    };
    const Row rows[] = {
        {"core", 0, 9},           {"core:app", 28, 7},      {"core:event", 8, 4},
        {"core:image", 10, 5},    {"core:menu", 44, 22},    {"core:path", 16, 8},
        {"core:resources", 2, 1}, {"core:tray", 22, 11},    {"core:webview", 36, 4},
        {"core:window", 152, 26}, {"notification", 32, 16}, {"opener", 7, 3},
    };
    const PermissionCatalogue& catalogue = authority().catalogue();
    std::vector<std::string> keys;
    std::size_t total = 0;
    for (const auto& [key, manifest] : catalogue) {
        keys.push_back(key);
        total += manifest.permissions.size();
        EXPECT_EQ(manifest.default_set.identifier, "default");
        EXPECT_TRUE(manifest.default_set.description.empty());
        EXPECT_TRUE(manifest.sets.empty());
    }
    // The rows are sorted by key bytes, and the test expects the catalogue to iterate in that same
    // order.
    ASSERT_EQ(keys.size(), std::size(rows));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], rows[i].manifest);
        EXPECT_EQ(catalogue.at(keys[i]).permissions.size(), rows[i].permissions) << keys[i];
        EXPECT_EQ(catalogue.at(keys[i]).default_set.permissions.size(), rows[i].in_default_set)
            << keys[i];
    }
    EXPECT_EQ(total, 357U);

    // The core default set lists whole default sets of other manifests by their prefixed ids, in
    // this exact order.
    EXPECT_EQ(catalogue.at("core").default_set.permissions,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(catalogue.at("opener").default_set.permissions,
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                        "allow-default-urls"}));
    // This checks index 2 of core:app's default set, so it depends on the order of that set as
    // well as its contents.
    EXPECT_EQ(catalogue.at("core:app").default_set.permissions[2], "allow-shell-version");

    // A deny permission is expected to hold only its denied command, with no allowed commands and
    // no scope.
    const Permission& deny =
        catalogue.at("core:menu").permissions.at("deny-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(deny.commands_deny, std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
    EXPECT_TRUE(deny.commands_allow.empty());
    EXPECT_FALSE(deny.scope_allow);

    // allow-default-urls grants no command, only URL patterns. These four patterns reappear as the
    // opener global scope in the next test.
    const Permission& urls = catalogue.at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands_allow.empty() && urls.commands_deny.empty());
    EXPECT_EQ(json(*urls.scope_allow), json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},
                                                       {"url":"http://*"},{"url":"https://*"}])"));
    EXPECT_FALSE(urls.scope_deny);
}

// Checks the command table that the two compiled capabilities resolve to, for windows about and
// main. The 88 core default commands go to both windows, 20 commands go to main only and one to
// about only, which makes 109 keys.
TEST_F(Access, CommandTableFollowsFromTheTwoCapabilities) {
    const ResolvedAccess& resolved = authority().resolved();
    const std::set<std::string> both = core_default_keys(authority().catalogue());
    EXPECT_EQ(both.size(), 88U);

    std::set<std::string> main_only;
    std::set<std::string> about_only;
    // Every entry is tied to exactly one window label and carries no remote URL, no webview list
    // and no scope id.
    for (const auto& [key, entries] : resolved.allowed) {
        for (const CommandEntry& e : entries) {
            EXPECT_FALSE(e.remote_url) << key;
            EXPECT_TRUE(e.webviews.empty()) << key;
            EXPECT_FALSE(e.scope_id) << key;
            EXPECT_EQ(e.windows.size(), 1U) << key;
        }
        // A key granted to both windows has two entries, with about's entry before main's; that
        // order is asserted.
        if (both.contains(key)) {
            ASSERT_EQ(entries.size(), 2U) << key;
            EXPECT_EQ(entries[0].windows[0].text(), "about") << key;
            EXPECT_EQ(entries[1].windows[0].text(), "main") << key;
            continue;
        }
        // Any other key must come from a single capability and is sorted into main_only or
        // about_only by its window.
        ASSERT_EQ(entries.size(), 1U) << key;
        (entries[0].windows[0].text() == "main" ? main_only : about_only).insert(key);
    }
    EXPECT_EQ(resolved.allowed.size(), 109U);
    EXPECT_EQ(main_only, (std::set<std::string>{
                             "plugin:notification|batch",
                             "plugin:notification|cancel",
                             "plugin:notification|check_permissions",
                             "plugin:notification|create_channel",
                             "plugin:notification|delete_channel",
                             "plugin:notification|get_active",
                             "plugin:notification|get_pending",
                             "plugin:notification|is_permission_granted",
                             "plugin:notification|list_channels",
                             "plugin:notification|notify",
                             "plugin:notification|permission_state",
                             "plugin:notification|register_action_types",
                             "plugin:notification|register_listener",
                             "plugin:notification|remove_active",
                             "plugin:notification|request_permission",
                             "plugin:notification|show",
                             "plugin:opener|open_url",
                             "plugin:opener|reveal_item_in_dir",
                             "plugin:webview|create_webview_window",
                             "plugin:window|set_focus",
                         }));
    // plugin:window|close is the one command granted to about but not to main.
    EXPECT_EQ(about_only, std::set<std::string>{"plugin:window|close"});
    EXPECT_TRUE(both.contains("plugin:app|shell_version"));

    // There are no denials and no command scopes. The only scope is the opener's global URL scope
    // coming from allow-default-urls.
    EXPECT_TRUE(resolved.denied.empty());
    EXPECT_TRUE(resolved.command_scopes.empty());
    ASSERT_EQ(resolved.global_scopes.size(), 1U);
    const Scope& opener = resolved.global_scopes.at("opener");
    EXPECT_EQ(json(opener.allow), json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},
                                                  {"url":"http://*"},{"url":"https://*"}])"));
    EXPECT_TRUE(opener.deny.empty());
}

// Each case runs through call with a local origin. An allowed call must succeed, and a refused one
// must fail with the exact ACL message naming the command.
TEST_F(Access, ChecksTheCallingWindow) {
    struct Case {
        std::string_view window;
        std::string_view command;
        bool allowed;
    };
    // Window labels must match exactly, so Main, main2, settings and the empty label lose shell
    // commands. Application commands such as get_topics and add_word pass from any window,
    // settings included.
    const Case cases[] = {
        {"about", "plugin:window|close", true},
        {"main", "plugin:window|close", false},
        {"about", "plugin:window|set_focus", false},
        {"about", "plugin:webview|create_webview_window", false},
        {"main", "plugin:window|get_all_windows", true},
        {"about", "plugin:window|get_all_windows", true},
        {"main", "plugin:window|set_focus", true},
        {"main", "plugin:webview|create_webview_window", true},
        {"main", "plugin:event|listen", true},
        {"about", "plugin:event|unlisten", true},
        {"main", "plugin:resources|close", true},
        {"about", "plugin:resources|close", true},
        {"main", "plugin:notification|notify", true},
        {"about", "plugin:notification|notify", false},
        {"main", "plugin:opener|open_path", false},
        {"about", "plugin:opener|open_path", false},
        {"main", "plugin:window|destroy", false},
        {"main", "plugin:app|app_hide", false},
        {"main", "plugin:app|shell_version", true},
        {"main", "plugin:nothing|here", false},
        {"main", "plugin:window", false},
        {"settings", "plugin:event|listen", false},
        {"Main", "plugin:event|listen", false},
        {"main2", "plugin:event|listen", false},
        {"", "plugin:event|listen", false},
        {"main", "get_topics", true},
        {"about", "get_topics", true},
        {"settings", "add_word", true},
    };
    for (const Case& c : cases) {
        auto result = call(c.window, c.command);
        EXPECT_EQ(result.has_value(), c.allowed) << c.window << " " << c.command;
        // result.error() is only valid on a failure; this guard keeps a wrongly allowed call from
        // reading it.
        if (!c.allowed && !result) {
            EXPECT_EQ(result.error(), "Command " + std::string(c.command) + " not allowed by ACL");
        }
    }
}

// A remote origin loses every shell command, even in windows that hold it for local pages.
// check_command_access gives nothing for the remote origin, but gives main's single entry for a
// local one.
TEST_F(Access, RefusesRemotePagesEveryShellCommand) {
    const PageOrigin remote = PageOrigin::remote("https://example.com/index.html");
    for (std::string_view window : {"main", "about"}) {
        for (std::string_view command : {"plugin:event|listen", "plugin:window|get_all_windows",
                                         "plugin:resources|close", "plugin:window|close"}) {
            EXPECT_FALSE(call(window, command, json::object(), remote)) << window << " " << command;
        }
        // The application's own commands are not access-checked at all.
        EXPECT_TRUE(call(window, "get_topics", json::object(), remote));
    }
    EXPECT_FALSE(authority().check_command_access("plugin:event|listen", "main", "main", remote));
    auto kept = authority().check_command_access("plugin:event|listen", "main", "main",
                                                 PageOrigin::local());
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 1U);
    EXPECT_EQ(kept->front().windows[0].text(), "main");
}

TEST_F(Access, OpensOnlyAddressesInTheUrlScope) {
    struct Case {
        json args;
        std::optional<std::string_view> refusal;
    };
    const Case cases[] = {
        {{{"url", "https://tovira.app/install"}}, std::nullopt},
        {{{"url", "http://example.com/a?b#c"}}, std::nullopt},
        {{{"url", "mailto:someone@example.com"}}, std::nullopt},
        {{{"url", "tel:+123456"}}, std::nullopt},
        {{{"url", "https://"}}, std::nullopt},
        {{{"url", "https://x"}, {"with", nullptr}}, std::nullopt},
        {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
        {{{"url", "ftp://example.com"}}, "Not allowed to open url ftp://example.com"},
        {{{"url", "HTTPS://EXAMPLE.COM"}}, "Not allowed to open url HTTPS://EXAMPLE.COM"},
        {{{"url", " https://example.com"}}, "Not allowed to open url  https://example.com"},
        {{{"url", "https://example.com"}, {"with", "firefox"}},
         "Not allowed to open url https://example.com with firefox"},
    };
    // A refusal message names the URL and, when one is given, the "with" value.
    for (const Case& c : cases) {
        auto result = call("main", "plugin:opener|open_url", c.args);
        EXPECT_EQ(result.has_value(), !c.refusal) << c.args;
        if (c.refusal && !result) {
            EXPECT_EQ(result.error(), *c.refusal);
        }
    }
    // The window check comes first.
    auto about = call("about", "plugin:opener|open_url", {{"url", "https://tovira.app"}});
    // From about, open_url fails with the ACL message rather than the URL message, even though the
    // URL is in scope.
    ASSERT_FALSE(about);
    EXPECT_EQ(about.error(), "Command plugin:opener|open_url not allowed by ACL");
}

// A label pattern must match the whole label and is case-sensitive. * matches any run of
// characters, including none; ? matches exactly one; [..] is a set or range and [!..] its
// complement.
TEST(LabelPattern, MatchesTheWholeLabelWithWildcards) {
    struct Case {
        std::string_view pattern;
        std::string_view label;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},      {"main", "Main", false},    {"main", "main2", false},
        {"main", "mai", false},      {"main", "", false},        {"word-*", "word-", true},
        {"word-*", "word-12", true}, {"word-*", "words", false}, {"*", "", true},
        {"a*b*c", "axxbyyc", true},  {"a*b*c", "axxbyy", false}, {"w?n", "win", true},
        {"w?n", "wn", false},        {"[ab]x", "bx", true},      {"[ab]x", "cx", false},
        {"[!ab]x", "cx", true},      {"[!ab]x", "ax", false},    {"n[0-9]", "n7", true},
        {"n[0-9]", "nx", false},
    };
    for (const Case& c : cases) {
        auto pattern = LabelPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
    }
    // An unclosed bracket makes compile return a failure.
    EXPECT_FALSE(LabelPattern::compile("main[")) << "an unclosed set does not compile";
}

// The references are an unknown permission in a known manifest, an unknown manifest, and a name
// with no manifest prefix; each must make resolution fail.
TEST(AccessResolution, FailsOnUnknownPermissions) {
    const PermissionCatalogue catalogue = build_permission_catalogue();
    for (std::string_view reference : {"core:window:allow-fly", "nothing:default", "allow-close"}) {
        Capability capability;
        capability.identifier = "broken";
        capability.windows.push_back(*LabelPattern::compile("main"));
        capability.permissions = {std::string(reference)};
        auto resolved = resolve_access(catalogue, std::span(&capability, 1));
        EXPECT_FALSE(resolved) << reference;
    }
}

// Builds a one-plugin catalogue by hand: allow-read carries a path scope, and allow-write is
// granted alongside deny-write.
TEST(AccessResolution, ScopedPermissionsAndDenialsTakeEffect) {
    // A catalogue of one plugin, to show the parts this program's own rules leave empty.
    PermissionCatalogue catalogue;
    PermissionManifest files;
    files.default_set.identifier = "default";
    Permission read;
    read.identifier = "allow-read";
    read.commands_allow = {"read"};
    read.scope_allow = std::vector<ScopeValue>{{{"path", "/tmp/*"}}};
    Permission deny_write;
    deny_write.identifier = "deny-write";
    deny_write.commands_deny = {"write"};
    Permission write;
    write.identifier = "allow-write";
    write.commands_allow = {"write"};
    for (Permission* p : {&read, &deny_write, &write}) {
        files.permissions.emplace(p->identifier, *p);
    }
    catalogue.emplace("files", files);

    Capability capability;
    capability.identifier = "tools";
    capability.windows.push_back(*LabelPattern::compile("tool-*"));
    // Both allow-write and deny-write are listed, and the last assertion expects the denial to win
    // over the grant.
    capability.permissions = {"files:allow-read", "files:allow-write", "files:deny-write"};
    auto resolved = resolve_access(catalogue, std::span(&capability, 1));
    ASSERT_TRUE(resolved) << resolved.error();
    AccessAuthority authority(std::move(catalogue), std::move(*resolved));

    auto kept = authority.check_command_access("plugin:files|read", "tool-1", "tool-1",
                                               PageOrigin::local());
    ASSERT_TRUE(kept);
    Scope scope = authority.command_scope("files", *kept);
    EXPECT_EQ(json(scope.allow), json::parse(R"([{"path":"/tmp/*"}])"));
    // write is refused, even though allow-write is granted, because deny-write is in the same
    // capability.
    EXPECT_FALSE(authority.check_command_access("plugin:files|write", "tool-1", "tool-1",
                                                PageOrigin::local()));
}

}  // namespace
