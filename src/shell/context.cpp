/*
 * Assembles the application context from the generated configuration, the embedded assets and the
 * resolved access rules, and can run that assembly on a dedicated thread with a chosen stack size.
 * create_context_on_thread starts run_build on a pthread, waits for it and takes the context that
 * run_build left in the shared ThreadWork. A failure there, or in starting the thread, ends the
 * process with exit status 101 after a message on stderr.
 */
#include "shell/context.h"

#include <fmt/core.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tovira::shell {

namespace {

constexpr const char* thread_name = "gen-context";

struct ThreadWork {
    std::function<Result<ApplicationContext>()> build;
    std::optional<ApplicationContext> context;
};

[[noreturn]] void fail_start(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    std::exit(101);
}

// Leaves work->context empty on any error or exception other than running out of memory, after
// printing it; the waiting caller treats the empty context as failure.
void* run_build(void* arg) {
    auto* work = static_cast<ThreadWork*>(arg);
    pthread_setname_np(pthread_self(), thread_name);
    std::string error;
    try {
        auto built = work->build();
        if (built) {
            work->context = std::move(*built);
            return nullptr;
        }
        error = built.error();
    } catch (const std::bad_alloc&) {
        // Out of memory while building: nothing sensible is left to do.
        std::abort();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown failure";
    }
    std::fputs(fmt::format("thread '{}' failed: {}\n", thread_name, error).c_str(), stderr);
    return nullptr;
}

}  // namespace

// Steps run in order and the first error is returned; resolve_access reads the catalogue before it
// is moved into the authority.
Result<ApplicationContext> build_application_context(AssetTable assets) {
    auto config = build_config(generated::config);
    if (!config) {
        return std::unexpected(config.error());
    }
    auto provider = std::make_unique<EmbeddedAssets>(assets);
    auto package_info = build_package_info(generated::config);
    if (!package_info) {
        return std::unexpected(package_info.error());
    }
    auto capabilities = compiled_capabilities();
    if (!capabilities) {
        return std::unexpected(capabilities.error());
    }
    PermissionCatalogue catalogue = build_permission_catalogue();
    auto resolved = resolve_access(catalogue, *capabilities);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    return ApplicationContext{
        .config = std::move(*config),
        .package_info = std::move(*package_info),
        .default_window_icon = default_window_icon(),
        .tray_icon = std::nullopt,
        .authority = std::make_unique<AccessAuthority>(std::move(catalogue), std::move(*resolved)),
        .assets = std::move(provider),
    };
}

ApplicationContext create_context_on_thread(std::function<Result<ApplicationContext>()> build,
                                            std::size_t stack_bytes) {
    // work lives on this stack; the thread may use it because the join below waits for the thread
    // to finish.
    ThreadWork work{std::move(build), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A size the system refuses, such as one below its minimum, skips thread creation and is
    // reported through rc.
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (rc == 0) {
        rc = pthread_create(&thread, &attr, run_build, &work);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        fail_start(fmt::format("unable to create thread with 8MiB stack: {} (os error {})\n",
                               std::strerror(rc), rc));
    }
    pthread_join(thread, nullptr);
    if (!work.context) {
        fail_start("the generated application context failed during its creation\n");
    }
    return std::move(*work.context);
}

}  // namespace tovira::shell
