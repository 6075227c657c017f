/*
 * Times two hot paths of the shell: looking up the largest embedded script by key, and checking a
 * page's command against the resolved access rules. The script benchmark scans every asset once,
 * outside the timed loop, and then repeats only the lookup. The access benchmark builds the
 * catalogue and the authority once and asks two questions per iteration.
 */
#include <benchmark/benchmark.h>

#include "shell/access.h"
#include "shell/assets.h"
#include "shell/page_request.h"

using namespace tovira::shell;

namespace {

// The largest script of the built front end: the worst case of a page request.
void BM_AssetGetBiggestScript(benchmark::State& state) {
    EmbeddedAssets assets(generated::embedded_assets);
    std::string_view biggest;
    std::size_t stored = 0;
    assets.iterate([&](std::string_view key, std::span<const std::uint8_t> bytes) {
        // Only keys ending in .js count, and a strictly larger size replaces the pick, so among
        // equal sizes the first one iterated wins.
        if (key.ends_with(".js") && bytes.size() > stored) {
            biggest = key;
            stored = bytes.size();
        }
    });
    if (biggest.empty()) {
        state.SkipWithError("no front end embedded; build with TOVIRA_BUILD_FRONTEND=ON");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto got = assets.get(biggest);
        // A failed lookup adds nothing, so the bytes processed count only what was actually
        // returned.
        bytes += got ? got->size() : 0;
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel(std::string(biggest));
}
BENCHMARK(BM_AssetGetBiggestScript);

void BM_CheckCommandAccess(benchmark::State& state) {
    auto capabilities = compiled_capabilities();
    PermissionCatalogue catalogue = build_permission_catalogue();
    auto resolved = resolve_access(catalogue, *capabilities);
    AccessAuthority authority(std::move(catalogue), std::move(*resolved));
    const PageOrigin local = PageOrigin::local();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            authority.check_command_access("plugin:event|listen", "main", "main", local));
        benchmark::DoNotOptimize(
            authority.check_command_access("plugin:window|close", "main", "main", local));
    }
    // Two checks run per iteration, so the item count is twice the iteration count.
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_CheckCommandAccess);

}  // namespace

BENCHMARK_MAIN();
