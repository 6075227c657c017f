// One synchronous round trip through the dispatcher, as the page's bridge makes it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/states.h"
#include "commands/dispatch.h"
#include "db/store.h"
#include "scheduler/scheduler.h"
#include "scheduler/wake_channel.h"

namespace {

using namespace tovira;

// A word book in a fresh temporary folder, removed at the end.
class Book {
  public:
    // Each step of building the book aborts on failure, so a benchmark never times calls against a
    // half-built book.
    explicit Book(int words) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tovira-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        auto opened = db::Connection::open((folder_ / "tovira.db").string());
        if (!opened || !db::init(*opened)) std::abort();
        for (int i = 0; i < words; ++i) {
            // 7919 shares no factor with 1000, so for 1000 words (i * 7919) % words visits each
            // number once, out of order: i = 1 gives word919 and i = 2 gives word838. With zero
            // words the loop never runs, so the modulo by zero is never taken.
            const std::string word = "word" + std::to_string((i * 7919) % words);
            if (!db::add_word(*opened, word, "meaning of " + word, "topic")) std::abort();
        }
        // The connection is moved into the registry, so `opened` is no longer used after this
        // line.
        states_.manage(app::DbState(std::move(*opened)));
        auto [sender, receiver] = scheduler::WakeChannel::create();
        states_.manage(scheduler::NotificationScheduler(std::move(sender)));
    }
    ~Book() { std::filesystem::remove_all(folder_); }

    // Dispatches and returns the size of the reply, aborting on a rejection.
    std::size_t call(std::string_view command, const nlohmann::json& args) {
        std::size_t size = 0;
        // The callback writes `size` through a reference, so `call` returns the size only if the
        // reply arrives before dispatch_command returns.
        commands::dispatch_command(states_, command, args, [&](tovira::Result<std::string> reply) {
            if (!reply) std::abort();
            size = reply->size();
        });
        return size;
    }

  private:
    std::filesystem::path folder_;
    shell::StateRegistry states_;
};

void BM_GetSettings(benchmark::State& state) {
    // With zero words, the timing covers dispatch and the settings reply and builds no word rows.
    Book book(0);
    const nlohmann::json args = nlohmann::json::object();
    for (auto _ : state) benchmark::DoNotOptimize(book.call("get_settings", args));
}
BENCHMARK(BM_GetSettings);

void BM_GetWordsOfThousand(benchmark::State& state) {
    Book book(1000);
    const auto args = nlohmann::json::parse(
        R"({"params":{"topicId":1,"sortField":"word","sortDirection":"asc","search":null}})");
    // The args object is parsed once, so JSON parsing stays out of the timed loop.
    for (auto _ : state) benchmark::DoNotOptimize(book.call("get_words", args));
}
BENCHMARK(BM_GetWordsOfThousand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
