#pragma once

// Which of the shell's own commands ("plugin:<group>|<command>") each window's pages may
// call: the permission catalogue, the capabilities compiled in from config/capabilities/,
// the command table that follows from them and the access authority that checks calls.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/config_source.h"

namespace tovira::shell {

// A wildcard over a whole label, letter case counting: "*" any run, "?" one character,
// "[abc]", "[a-z]" and "[!abc]" one character of (or not of) a set.
class LabelPattern {
  public:
    static Result<LabelPattern> compile(std::string_view text);
    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

  private:
    explicit LabelPattern(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// "*" stands for any run of characters ("/" included), everything else for itself; the
// whole text must match, letter case counting.
bool wildcard_matches(std::string_view pattern, std::string_view text);

using ScopeValue = nlohmann::json;

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::vector<ScopeValue>> scope_allow;
    std::optional<std::vector<ScopeValue>> scope_deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    // Bare identifiers name this manifest's own permissions; "manifest:identifier" any other.
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    PermissionSet default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> sets;
};

// Manifest key ("core:window", "opener") to manifest.
using PermissionCatalogue = std::map<std::string, PermissionManifest>;

PermissionCatalogue build_permission_catalogue();

struct Capability {
    std::string identifier;
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
    bool local = true;
    std::vector<std::string> remote;
    std::vector<std::string> permissions;
};

// Fails when a label pattern does not compile.
Result<Capability> build_capability(const CapabilitySource& source);
Result<std::vector<Capability>> compiled_capabilities();

struct PageOrigin {
    enum class Kind { local, remote } kind = Kind::local;
    std::string url;  // of a remote page

    static PageOrigin local() { return {}; }
    static PageOrigin remote(std::string url) { return {Kind::remote, std::move(url)}; }
};

struct CommandEntry {
    // Remote entries hold the URL pattern of the pages they apply to.
    std::optional<std::string> remote_url;
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
    std::optional<std::uint64_t> scope_id;
};

using CommandTable = std::map<std::string, std::vector<CommandEntry>>;

struct Scope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

struct ResolvedAccess {
    CommandTable allowed;
    CommandTable denied;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope> global_scopes;
};

// "plugin:<group>|<command>": the group is the manifest key, without "core:" for the core.
std::string command_key(std::string_view manifest, std::string_view command);

Result<ResolvedAccess> resolve_access(const PermissionCatalogue& catalogue,
                                      std::span<const Capability> capabilities);

// Never changes after construction, so it needs no lock: checks may run on any thread.
class AccessAuthority {
  public:
    AccessAuthority(PermissionCatalogue catalogue, ResolvedAccess resolved)
        : catalogue_(std::move(catalogue)), resolved_(std::move(resolved)) {}

    // The entries that let this window call the command, or nothing: refused.
    std::optional<std::vector<CommandEntry>> check_command_access(std::string_view key,
                                                                  std::string_view window,
                                                                  std::string_view webview,
                                                                  const PageOrigin& origin) const;

    // The manifest's global scope joined with the scopes the kept entries name.
    Scope command_scope(std::string_view manifest, std::span<const CommandEntry> kept) const;

    const PermissionCatalogue& catalogue() const { return catalogue_; }
    const ResolvedAccess& resolved() const { return resolved_; }

  private:
    PermissionCatalogue catalogue_;
    ResolvedAccess resolved_;
};

// "Not allowed to open url {}{}" unless an allow value matches and no deny value does;
// naming an application matches nothing.
Result<> check_url_scope(const Scope& scope, std::string_view url,
                         std::optional<std::string_view> with);

// The whole check a page call goes through before it runs. The application's own commands
// pass unchecked; a "plugin:" command must be allowed for the calling window ("Command {}
// not allowed by ACL"), and the opener's open_url must also pass its URL scope. Arguments
// that are absent or mistyped are left to the command itself.
Result<> authorize_page_call(const AccessAuthority& authority, std::string_view window_label,
                             const PageOrigin& origin, std::string_view command,
                             const nlohmann::json& args);

}  // namespace tovira::shell
