/*
 * Turns the compiled-in configuration values into the owned configuration record and package
 * information, checking the two texts that follow a grammar: the development address and the
 * version. Each parser returns an error text quoting the rejected input, and a builder fails as a
 * whole when its parser fails.
 */
#include "shell/config.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tovira::shell {

namespace {

// Allowed in a scheme after its first letter, such as the '+' in "git+ssh".
bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// Plain decimal only. Empty text gives nothing, and so do a leading zero ("007", though "0"
// passes), a sign, a trailing character and a value past the uint64 range.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// True for dot-separated parts that are each non-empty and made of letters, digits and '-': "rc.1"
// passes, while "rc..1", "rc." and empty text fail.
bool is_identifier_list(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part =
            text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty() || !std::ranges::all_of(part, [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
            })) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
    const auto fail = [&](std::string_view why) {
        return std::unexpected(fmt::format("invalid URL {:?}: {}", std::string(text), why));
    };
    // The scheme is everything before the first "://" and must start with a letter, so a relative
    // address such as "/index.html" is refused.
    std::size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0 ||
        std::isalpha(static_cast<unsigned char>(text.front())) == 0 ||
        !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                     is_scheme_char)) {
        return fail("relative URL without a base");
    }
    Url url;
    url.text = std::string(text);
    url.scheme = std::string(text.substr(0, colon));
    std::ranges::transform(url.scheme, url.scheme.begin(),
                           [](unsigned char c) { return std::tolower(c); });
    std::string_view rest = text.substr(colon + 3);
    // The host part ends at the first '/', '?' or '#'. The path keeps that character and the rest,
    // query and fragment included, and is "/" when none is present.
    std::size_t slash = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (authority.find('@') != std::string_view::npos) {
        return fail("user information is not supported");
    }
    std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos) {
        auto port = parse_number(authority.substr(port_colon + 1));
        if (!port || *port > 65535) {
            return fail("invalid port number");
        }
        url.port = static_cast<std::uint16_t>(*port);
        authority = authority.substr(0, port_colon);
    }
    if (authority.empty() || !std::ranges::all_of(authority, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
        })) {
        return fail("empty or invalid host");
    }
    url.host = std::string(authority);
    std::ranges::transform(url.host, url.host.begin(),
                           [](unsigned char c) { return std::tolower(c); });
    return url;
}

Result<SemVer> parse_semver(std::string_view text) {
    const auto fail = [&] {
        return std::unexpected(fmt::format("invalid semantic version {:?}", std::string(text)));
    };
    SemVer v;
    std::string_view core = text;
    // Build metadata is split off at the first '+' before the pre-release is split at the first
    // '-', so either may hold '-'. For example, "1.0.0-rc-1+b-2" gives pre-release "rc-1" and
    // build "b-2". A '+' or '-' with nothing after it fails.
    if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        v.build_metadata = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
        if (!is_identifier_list(v.build_metadata)) {
            return fail();
        }
    }
    if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(core.substr(dash + 1));
        core = core.substr(0, dash);
        if (!is_identifier_list(v.pre_release)) {
            return fail();
        }
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return fail();
        }
        auto number = parse_number(core.substr(0, dot));
        if (!number) {
            return fail();
        }
        *fields[i] = *number;
        core = i < 2 ? core.substr(dot + 1) : std::string_view{};
    }
    return v;
}

Result<AppConfig> build_config(const ConfigSource& source) {
    AppConfig config;
    config.product_name = std::string(source.product_name);
    config.version = std::string(source.version);
    config.identifier = std::string(source.identifier);
    // Only label, address, title and size come from the source; every other window setting keeps
    // its WindowConfig default.
    for (const WindowSource& w : source.windows) {
        WindowConfig window;
        window.label = std::string(w.label);
        window.url = std::string(w.url);
        window.title = std::string(w.title);
        window.width = w.width;
        window.height = w.height;
        config.windows.push_back(std::move(window));
    }
    config.security.csp = source.csp.transform([](std::string_view s) { return std::string(s); });
    config.security.dev_csp =
        source.dev_csp.transform([](std::string_view s) { return std::string(s); });
    config.security.asset_protocol = source.asset_protocol;
    config.security.freeze_prototype = source.freeze_prototype;
    config.with_global_api = source.with_global_api;
    config.private_api = source.private_api;
    // A development address that does not parse fails the whole record.
    auto dev_url = parse_url(source.dev_url);
    if (!dev_url) {
        return std::unexpected(dev_url.error());
    }
    config.build = {std::string(source.frontend_dist), std::move(*dev_url)};
    for (std::string_view icon : source.bundle_icons) {
        config.bundle_icons.emplace_back(icon);
    }
    return config;
}

Result<PackageInfo> build_package_info(const ConfigSource& source) {
    // build_config keeps the version text unchecked; here it must parse or no package information
    // is built.
    auto version = parse_semver(source.version);
    if (!version) {
        return std::unexpected(version.error());
    }
    return PackageInfo{std::string(source.product_name), std::move(*version),
                       std::string(source.authors), std::string(source.description),
                       std::string(source.native_name)};
}

Image default_window_icon() {
    const IconSource& icon = generated::default_window_icon;
    // The image's span points at the generated icon's pixels; nothing is copied.
    return {icon.rgba, icon.width, icon.height};
}

}  // namespace tovira::shell
