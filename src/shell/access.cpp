/*
 * Turns the permission catalogue and the compiled capabilities into allow and deny command tables,
 * then checks page calls against them. resolve_access expands each capability's permission
 * references through named and default sets into concrete permissions. For each command it adds
 * one entry per page origin under its "plugin:<group>|<command>" key; a permission that names no
 * commands is folded into its manifest's global scope instead. AccessAuthority looks a key up,
 * keeps the entries whose origin and label patterns match, and joins their scopes.
 * authorize_page_call chains these checks and adds the URL scope check for the opener. Label
 * patterns and URL wildcards share one glob matcher.
 */
#include "shell/access.h"

#include <fmt/core.h>

#include <set>
#include <utility>

namespace tovira::shell {

namespace {

// Shell commands carry this prefix: command_key builds every key with it, and authorize_page_call
// lets any command without it pass.
constexpr std::string_view plugin_prefix = "plugin:";

// Index just past the "[...]" set starting at `at`, or npos when it is not closed.
std::size_t set_end(std::string_view pattern, std::size_t at) {
    // Start just after the "[" at `at`. For "[!]x]" at 0: i skips "!" to 2, skips the member "]"
    // to 3, finds the close at 4 and returns 5.
    std::size_t i = at + 1;
    if (i < pattern.size() && pattern[i] == '!') {
        ++i;
    }
    // A "]" right after the opening is a member, not the end.
    if (i < pattern.size() && pattern[i] == ']') {
        ++i;
    }
    std::size_t close = pattern.find(']', i);
    return close == std::string_view::npos ? close : close + 1;
}

// Takes the whole "[...]" text as set_end delimits it, brackets included.
bool set_matches(std::string_view set, char c) {
    set = set.substr(1, set.size() - 2);
    bool negate = !set.empty() && set.front() == '!';
    if (negate) {
        set.remove_prefix(1);
    }
    bool found = false;
    for (std::size_t i = 0; i < set.size(); ++i) {
        // A "-" between two members makes an inclusive range compared by char value. For "a-z" and
        // 'q': at i=0, set[1] is '-' and 'a' <= 'q' <= 'z', then i skips past "z". A "-" in first
        // or last place is a plain member, because it has no character on both sides.
        if (i + 2 < set.size() && set[i + 1] == '-') {
            found = found || (set[i] <= c && c <= set[i + 2]);
            i += 2;
        } else {
            found = found || set[i] == c;
        }
    }
    // Comparing found with negate flips the result for "[!...]".
    return found != negate;
}

// Iterative matching with one backtrack point for the last "*" seen.
bool glob_matches(std::string_view pattern, std::string_view text, bool with_sets) {
    // p and t walk the pattern and the text. star remembers where the pattern resumes after the
    // last "*", and star_text how much text that star has covered so far.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    // The loop is driven by the text, so an empty text skips it and matches only a pattern made of
    // stars.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Consecutive stars just move the record forward, and the star starts by covering no
            // text.
            star = ++p;
            star_text = t;
            continue;
        }
        if (p < pattern.size()) {
            // "?" and sets apply only when with_sets is true; wildcard_matches passes false, so in
            // URL patterns they compare as literal characters.
            if (with_sets && pattern[p] == '?') {
                ++p;
                ++t;
                continue;
            }
            // With sets on, a set that does not match falls through to the backtrack below, just
            // as a literal mismatch does.
            if (with_sets && pattern[p] == '[') {
                std::size_t end = set_end(pattern, p);
                if (set_matches(pattern.substr(p, end - p), text[t])) {
                    p = end;
                    ++t;
                    continue;
                }
            } else if (pattern[p] == text[t]) {
                ++p;
                ++t;
                continue;
            }
        }
        // No star seen yet, so a mismatch is final.
        if (star == std::string_view::npos) {
            return false;
        }
        // The last star absorbs one more text character and the rest of the pattern is retried
        // from just after it. For "*b" on "ab": 'a' fails against 'b', star_text goes from 0 to 1,
        // and 'b' then matches.
        p = star;
        t = ++star_text;
    }
    // The text is used up, so only trailing stars may remain, each matching an empty run.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// Splits at the last ':' because manifest keys such as "core:window" contain one themselves;
// "core:window:default" gives ("core:window", "default"). A bare identifier takes the manifest it
// was referenced from.
std::pair<std::string, std::string> split_reference(std::string_view own_manifest,
                                                    std::string_view reference) {
    std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) {
        return {std::string(own_manifest), std::string(reference)};
    }
    return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

// A concrete permission reached by expansion, with the manifest it came from; that manifest
// decides its command key and its global scope. The pointer points into the catalogue passed to
// resolve_access.
struct Reached {
    std::string manifest;
    const Permission* permission;
};

// Depth-first: sets recurse, and plain permissions are appended to `out` in the order they are
// reached.
Result<> expand(const PermissionCatalogue& catalogue, std::string_view own_manifest,
                std::string_view reference, std::set<std::string>& seen,
                std::vector<Reached>& out) {
    auto [manifest_key, identifier] = split_reference(own_manifest, reference);
    auto manifest = catalogue.find(manifest_key);
    if (manifest == catalogue.end()) {
        return std::unexpected(
            fmt::format("unknown permission manifest {} in {}", manifest_key, reference));
    }
    const std::string full = manifest_key + ":" + identifier;
    // `seen` holds full "manifest:identifier" names for one capability. A permission or set
    // reached twice is therefore added once, and sets that include each other do not recurse
    // forever.
    if (!seen.insert(full).second) {
        return {};
    }
    const PermissionSet* set = nullptr;
    // "default" always means the manifest's default set. Other names are looked up among the sets
    // first, so a set shadows a permission of the same name.
    if (identifier == "default") {
        set = &manifest->second.default_set;
    } else if (auto named = manifest->second.sets.find(identifier);
               named != manifest->second.sets.end()) {
        set = &named->second;
    }
    if (set != nullptr) {
        for (const std::string& inner : set->permissions) {
            // Inner references resolve against this set's manifest, so bare names stay within it.
            // The first error aborts the whole expansion.
            if (auto r = expand(catalogue, manifest_key, inner, seen, out); !r) {
                return r;
            }
        }
        return {};
    }
    auto permission = manifest->second.permissions.find(identifier);
    if (permission == manifest->second.permissions.end()) {
        return std::unexpected(fmt::format("unknown permission {}", full));
    }
    out.push_back({manifest_key, &permission->second});
    return {};
}

void append_values(std::vector<ScopeValue>& to,
                   const std::optional<std::vector<ScopeValue>>& values) {
    if (values) {
        to.insert(to.end(), values->begin(), values->end());
    }
}

bool origin_matches(const CommandEntry& entry, const PageOrigin& origin) {
    if (origin.kind == PageOrigin::Kind::local) {
        return !entry.remote_url;
    }
    return entry.remote_url && wildcard_matches(*entry.remote_url, origin.url);
}

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](const LabelPattern& p) { return p.matches(label); });
}

}  // namespace

// Only checks that every "[" has a closing "]": "main-[0-9]" compiles, "main-[0" fails. Each set
// is jumped over so a "[" inside it is not checked again.
Result<LabelPattern> LabelPattern::compile(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') {
            std::size_t end = set_end(text, i);
            if (end == std::string_view::npos) {
                return std::unexpected(
                    fmt::format("invalid window label pattern {}: unclosed [", text));
            }
            // end - 1 because the loop's ++i then lands on the first character after the set.
            i = end - 1;
        }
    }
    return LabelPattern(std::string(text));
}

bool LabelPattern::matches(std::string_view label) const {
    return glob_matches(text_, label, true);
}

bool wildcard_matches(std::string_view pattern, std::string_view text) {
    return glob_matches(pattern, text, false);
}

// Fails on the first window or webview pattern that does not compile; the origin and permission
// fields are copied as given.
Result<Capability> build_capability(const CapabilitySource& source) {
    Capability capability;
    capability.identifier = std::string(source.identifier);
    capability.local = source.local;
    for (std::string_view w : source.windows) {
        auto pattern = LabelPattern::compile(w);
        if (!pattern) {
            return std::unexpected(pattern.error());
        }
        capability.windows.push_back(std::move(*pattern));
    }
    for (std::string_view w : source.webviews) {
        auto pattern = LabelPattern::compile(w);
        if (!pattern) {
            return std::unexpected(pattern.error());
        }
        capability.webviews.push_back(std::move(*pattern));
    }
    capability.remote.assign(source.remote.begin(), source.remote.end());
    capability.permissions.assign(source.permissions.begin(), source.permissions.end());
    return capability;
}

// One bad pattern in any generated capability fails the whole list.
Result<std::vector<Capability>> compiled_capabilities() {
    std::vector<Capability> capabilities;
    for (const CapabilitySource& source : generated::capabilities) {
        auto capability = build_capability(source);
        if (!capability) {
            return std::unexpected(capability.error());
        }
        capabilities.push_back(std::move(*capability));
    }
    return capabilities;
}

// Only a leading "core:" is stripped: ("core:window", "close") gives "plugin:window|close", and
// ("opener", "open_url") gives "plugin:opener|open_url".
std::string command_key(std::string_view manifest, std::string_view command) {
    std::string_view group = manifest.starts_with("core:") ? manifest.substr(5) : manifest;
    return fmt::format("{}{}|{}", plugin_prefix, group, command);
}

Result<ResolvedAccess> resolve_access(const PermissionCatalogue& catalogue,
                                      std::span<const Capability> capabilities) {
    ResolvedAccess resolved;
    for (const Capability& capability : capabilities) {
        // `seen` is per capability, so two capabilities naming the same permission each add
        // entries carrying their own windows and origins.
        std::set<std::string> seen;
        std::vector<Reached> reached;
        for (const std::string& reference : capability.permissions) {
            // Top-level references must name their manifest, because expand is given an empty own
            // manifest here.
            if (reference.find(':') == std::string::npos) {
                return std::unexpected(fmt::format("unknown permission {}", reference));
            }
            if (auto r = expand(catalogue, "", reference, seen, reached); !r) {
                return std::unexpected(r.error());
            }
        }

        // One entry per page origin the capability applies to.
        std::vector<std::optional<std::string>> origins;
        // An empty optional stands for local pages. With local false and no remote URLs there are
        // no origins, and a command's key is created with no entries.
        if (capability.local) {
            origins.emplace_back();
        }
        for (const std::string& url : capability.remote) {
            origins.emplace_back(url);
        }

        for (const Reached& r : reached) {
            const Permission& p = *r.permission;
            const bool has_commands = !p.commands_allow.empty() || !p.commands_deny.empty();
            // A permission with no commands only extends the manifest's global scope, which
            // command_scope joins into every check for that manifest.
            if (!has_commands) {
                Scope& global = resolved.global_scopes[r.manifest];
                append_values(global.allow, p.scope_allow);
                append_values(global.deny, p.scope_deny);
                continue;
            }
            std::optional<std::uint64_t> scope_id;
            // Each scoped permission gets a fresh id, size() + 1, so ids run 1, 2, 3 in the order
            // permissions are reached. Entries share the id rather than copying the scope.
            if (p.scope_allow || p.scope_deny) {
                scope_id = resolved.command_scopes.size() + 1;
                Scope& scope = resolved.command_scopes[*scope_id];
                append_values(scope.allow, p.scope_allow);
                append_values(scope.deny, p.scope_deny);
            }
            // Every command is paired with every origin, each pair carrying the capability's
            // patterns and this permission's scope id. Two commands with local plus one remote URL
            // make four entries.
            const auto add = [&](CommandTable& table, const std::vector<std::string>& commands) {
                for (const std::string& command : commands) {
                    auto& entries = table[command_key(r.manifest, command)];
                    for (const auto& origin : origins) {
                        entries.push_back(
                            {origin, capability.windows, capability.webviews, scope_id});
                    }
                }
            };
            add(resolved.allowed, p.commands_allow);
            add(resolved.denied, p.commands_deny);
        }
    }
    return resolved;
}

std::optional<std::vector<CommandEntry>> AccessAuthority::check_command_access(
    std::string_view key, std::string_view window, std::string_view webview,
    const PageOrigin& origin) const {
    // Deny wins and looks at neither origin nor window: any capability denying the key refuses it
    // for every page.
    if (resolved_.denied.contains(std::string(key))) {
        return std::nullopt;
    }
    auto found = resolved_.allowed.find(std::string(key));
    if (found == resolved_.allowed.end()) {
        return std::nullopt;
    }
    std::vector<CommandEntry> kept;
    // An entry passes when its origin matches and either its webview patterns or its window
    // patterns match the label.
    for (const CommandEntry& entry : found->second) {
        if (origin_matches(entry, origin) &&
            (any_matches(entry.webviews, webview) || any_matches(entry.windows, window))) {
            kept.push_back(entry);
        }
    }
    // An allowed key whose entries all fail the filter is refused as well.
    if (kept.empty()) {
        return std::nullopt;
    }
    return kept;
}

// Scopes of the kept entries come first, then the manifest's global scope; ids missing from
// command_scopes are skipped. The manifest is looked up as given, so callers pass the catalogue
// key, such as "opener".
Scope AccessAuthority::command_scope(std::string_view manifest,
                                     std::span<const CommandEntry> kept) const {
    Scope scope;
    for (const CommandEntry& entry : kept) {
        if (!entry.scope_id) {
            continue;
        }
        if (auto s = resolved_.command_scopes.find(*entry.scope_id);
            s != resolved_.command_scopes.end()) {
            scope.allow.insert(scope.allow.end(), s->second.allow.begin(), s->second.allow.end());
            scope.deny.insert(scope.deny.end(), s->second.deny.begin(), s->second.deny.end());
        }
    }
    if (auto global = resolved_.global_scopes.find(std::string(manifest));
        global != resolved_.global_scopes.end()) {
        scope.allow.insert(scope.allow.end(), global->second.allow.begin(),
                           global->second.allow.end());
        scope.deny.insert(scope.deny.end(), global->second.deny.begin(), global->second.deny.end());
    }
    return scope;
}

Result<> check_url_scope(const Scope& scope, std::string_view url,
                         std::optional<std::string_view> with) {
    // Any `with` makes every value fail to match, so nothing is allowed. A value counts only if it
    // is an object with a string "url", and that url is wildcard-matched against the whole URL.
    const auto matches = [&](const ScopeValue& value) {
        if (with || !value.is_object()) {
            return false;
        }
        auto pattern = value.find("url");
        return pattern != value.end() && pattern->is_string() &&
               wildcard_matches(pattern->get_ref<const std::string&>(), url);
    };
    const bool allowed =
        std::ranges::none_of(scope.deny, matches) && std::ranges::any_of(scope.allow, matches);
    if (!allowed) {
        return std::unexpected(fmt::format("Not allowed to open url {}{}", url,
                                           with ? fmt::format(" with {}", *with) : std::string()));
    }
    return {};
}

Result<> authorize_page_call(const AccessAuthority& authority, std::string_view window_label,
                             const PageOrigin& origin, std::string_view command,
                             const nlohmann::json& args) {
    if (!command.starts_with(plugin_prefix)) {
        return {};
    }
    // Our web views carry their window's label.
    auto kept = authority.check_command_access(command, window_label, window_label, origin);
    if (!kept) {
        return std::unexpected(fmt::format("Command {} not allowed by ACL", command));
    }
    // A "with" that is absent or not a string counts as naming no application in the scope check.
    if (command == "plugin:opener|open_url" && args.is_object()) {
        auto url = args.find("url");
        auto with = args.find("with");
        if (url != args.end() && url->is_string()) {
            std::optional<std::string_view> app;
            if (with != args.end() && with->is_string()) {
                app = with->get_ref<const std::string&>();
            }
            // The scope comes from the entries that admitted this very call, so a capability for
            // another window lends none of its URL scope.
            return check_url_scope(authority.command_scope("opener", *kept),
                                   url->get_ref<const std::string&>(), app);
        }
    }
    return {};
}

}  // namespace tovira::shell
