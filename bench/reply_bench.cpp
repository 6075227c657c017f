// Memory taken to read a reply at the size cap whose bulk is a member the records do not know,
// next to a full JSON tree of the same body (what reading it whole would cost).
//
// Counters: peak heap bytes during one read, and that peak per byte of body.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "api/client.h"
#include "api/records.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void count_in(void* p) {
    const std::size_t now = live_bytes += malloc_usable_size(p);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

// Just under the cap: an envelope whose unknown member "pad" holds many small objects.
std::string padded_reply() {
    const std::string head = R"({"success":true,"pad":[)";
    const std::string tail = R"(],"data":{"latestVersion":"1","showNotification":false}})";
    std::string body = head;
    const std::string item = R"({"k":1},)";
    while (body.size() + item.size() + tail.size() < tovira::api::kMaxReplyBody) body += item;
    body += R"({"k":1})" + tail;
    return body;
}

template <class Read>
void measure(benchmark::State& state, Read read) {
    const std::string body = padded_reply();
    std::size_t peak = 0;
    for (auto _ : state) {
        peak_bytes = live_bytes.load();
        const std::size_t before = live_bytes.load();
        benchmark::DoNotOptimize(read(body));
        peak = peak_bytes.load() - before;
    }
    state.counters["body_bytes"] = static_cast<double>(body.size());
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_body_byte"] =
        static_cast<double>(peak) / static_cast<double>(body.size());
}

void BM_RecordReader(benchmark::State& state) {
    measure(state, [](const std::string& body) {
        return tovira::api::read_app_configs_envelope(body).has_value();
    });
}
BENCHMARK(BM_RecordReader)->Unit(benchmark::kMillisecond);

void BM_FullJsonTree(benchmark::State& state) {
    measure(state, [](const std::string& body) { return nlohmann::json::parse(body).size(); });
}
BENCHMARK(BM_FullJsonTree)->Unit(benchmark::kMillisecond);

}  // namespace

// Out of line, so the compiler does not pair the replaced new and delete with malloc and free.
[[gnu::noinline]] void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (p) count_in(p);
    return p;
}
[[gnu::noinline]] void counted_free(void* p) {
    if (!p) return;
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}

void* operator new(std::size_t size) {
    if (void* p = counted_alloc(size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

BENCHMARK_MAIN();
