#pragma once

// The application context: everything fixed at build time that the shell builds the
// application from. Assembled once per process on a thread of its own.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "common/result.h"
#include "shell/access.h"
#include "shell/asset_table.h"
#include "shell/assets.h"
#include "shell/config.h"

namespace tovira::shell {

struct ApplicationContext {
    AppConfig config;
    PackageInfo package_info;
    // Borrows the compiled-in pixels.
    std::optional<Image> default_window_icon;
    // Built in code by the tray instead.
    std::optional<Image> tray_icon;
    std::unique_ptr<AccessAuthority> authority;
    std::unique_ptr<AssetProvider> assets;
};

// Reads nothing but compiled-in data; fails only if one of its fixed texts does not parse.
Result<ApplicationContext> build_application_context(AssetTable assets);

inline constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// Runs `build` once on a fresh thread with `stack_bytes` of stack and waits for it. Start-up
// cannot go on without the context, so this never returns a failure: when the thread cannot
// start, or the build fails, it reports on standard error and exits with status 101.
ApplicationContext create_context_on_thread(std::function<Result<ApplicationContext>()> build,
                                            std::size_t stack_bytes = context_thread_stack);

}  // namespace tovira::shell
