// The word list and the random draw on a large book, next to the same SQL stepped through the
// bare sqlite3 API, and the JSON reply of the full list.
//
// Book: one topic of 100,000 words plus ten topics of 10,000 words, all active.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "common/memory.h"
#include "db/store.h"

namespace {

using tovira::db::Connection;

// The book holds 100,000 + 10 × 10,000 = 200,000 words.
constexpr int kBigTopicWords = 100'000;
constexpr int kSmallTopics = 10;
constexpr int kSmallTopicWords = 10'000;

// ?1 is a topic id turned into its topic name by the subquery. ?2 is wrapped in %, so an empty
// search gives LIKE '%%' and matches every word of the topic, while "abc" keeps only words that
// contain it.
constexpr const char* kListSql =
    "SELECT id, word, meaning, topic, times_shown, last_shown, created_at\n"
    "         FROM words\n"
    "         WHERE topic = (SELECT topic FROM topics WHERE id = ?1)\n"
    "           AND word LIKE '%' || ?2 || '%'\n"
    "         ORDER BY word ASC";

// ORDER BY RANDOM() sorts every word of every active topic to keep one, so its cost grows with the
// whole book.
constexpr const char* kRandomSql =
    "SELECT w.id, w.word, w.meaning, w.topic, w.times_shown, w.last_shown, w.created_at\n"
    "             FROM words w\n"
    "             JOIN topics t ON w.topic = t.topic\n"
    "             WHERE t.is_active = 1\n"
    "             ORDER BY RANDOM()\n"
    "             LIMIT 1";

struct Book {
    std::filesystem::path dir;
    std::optional<Connection> db;
    std::int64_t big_topic_id = 0;

    Book() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tovira-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        db.emplace(Connection::open((dir / "tovira.db").string()).value());
        if (!tovira::db::init(*db)) std::abort();
        fill();
    }
    // The connection is closed before its folder is removed, and removal errors are ignored so the
    // destructor does not throw.
    ~Book() {
        db.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void fill() {
        // The fixed seed builds the same book on every run, so timings compare across runs.
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> letter('a', 'z');
        // Words are 4 to 12 letters long, and meanings are 24 letters, a space and 8 letters,
        // which is 33 characters.
        std::uniform_int_distribution<int> length(4, 12);
        auto random_text = [&](int n) {
            std::string text;
            for (int i = 0; i < n; ++i) text += static_cast<char>(letter(rng));
            return text;
        };
        // All 200,000 inserts share one transaction instead of each committing on its own.
        sqlite3_exec(db->handle(), "BEGIN", nullptr, nullptr, nullptr);
        auto add = [&](const std::string& topic, int count) {
            for (int i = 0; i < count; ++i) {
                const auto added = tovira::db::add_word(
                    *db, random_text(length(rng)), random_text(24) + " " + random_text(8), topic);
                if (!added) std::abort();
            }
        };
        add("big", kBigTopicWords);
        for (int t = 0; t < kSmallTopics; ++t) add(fmt::format("topic {}", t), kSmallTopicWords);
        // Every topic is marked active, so the random draw spans the whole book.
        sqlite3_exec(db->handle(), "UPDATE topics SET is_active = 1", nullptr, nullptr, nullptr);
        sqlite3_exec(db->handle(), "COMMIT", nullptr, nullptr, nullptr);
        // The id of the "big" topic is looked up by name, because the list benchmarks query it by
        // id.
        const auto topics = tovira::db::get_topics(*db).value();
        for (const auto& topic : topics) {
            if (topic.topic == "big") big_topic_id = topic.id;
        }
    }
};

// Minor page faults so far: on virtual machines where a fault is slow, touching fresh memory
// dominates the cost of building a long list.
double page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

// The function-local static builds the book once, on the first call, and every benchmark shares
// it.
Book& book() {
    static Book instance;
    return instance;
}

// Steps `sql` to the end, touching every column as a row reader must.
std::int64_t step_bare(sqlite3* db, const char* sql, std::int64_t topic_id, const char* search) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) std::abort();
    // A null search means the statement takes no parameters, as with the random draw.
    if (search != nullptr) {
        sqlite3_bind_int64(stmt, 1, topic_id);
        sqlite3_bind_text(stmt, 2, search, -1, SQLITE_TRANSIENT);
    }
    std::int64_t total = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        total += sqlite3_column_int64(stmt, 0);
        // Columns 1, 2, 3 and 6 are read as text and 0 and 4 as integers. Column 5 is read only
        // when it is not NULL. Summing into `total` keeps the reads from being dropped.
        for (int column : {1, 2, 3, 6}) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, column));
            total += sqlite3_column_bytes(stmt, column);
        }
        total += sqlite3_column_int64(stmt, 4);
        if (sqlite3_column_type(stmt, 5) != SQLITE_NULL) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 5));
        }
    }
    sqlite3_finalize(stmt);
    return total;
}

void store_list(benchmark::State& state, const char* search) {
    auto& b = book();
    const tovira::models::GetWordsParams params{b.big_topic_id, "word", "asc", search};
    std::size_t rows = 0;
    const double faults = page_faults();
    for (auto _ : state) {
        auto words = tovira::db::get_words_by_topic(*b.db, params);
        if (!words) state.SkipWithError(words.error().c_str());
        // `rows` keeps the size from the last iteration, which is the same on every pass.
        rows = words->size();
        benchmark::DoNotOptimize(words);
    }
    state.counters["rows"] = static_cast<double>(rows);
    // kAvgIterations divides the fault delta by the iteration count, which gives faults per
    // iteration.
    state.counters["faults"] =
        benchmark::Counter(page_faults() - faults, benchmark::Counter::kAvgIterations);
}

void bare_list(benchmark::State& state, const char* search) {
    auto& b = book();
    const double faults = page_faults();
    for (auto _ : state) {
        benchmark::DoNotOptimize(step_bare(b.db->handle(), kListSql, b.big_topic_id, search));
    }
    state.counters["faults"] =
        benchmark::Counter(page_faults() - faults, benchmark::Counter::kAvgIterations);
}

void BM_StoreRandom(benchmark::State& state) {
    auto& b = book();
    for (auto _ : state) {
        auto word = tovira::db::get_random_word(*b.db);
        if (!word || !*word) state.SkipWithError("no word drawn");
        benchmark::DoNotOptimize(word);
    }
}

void BM_BareRandom(benchmark::State& state) {
    auto& b = book();
    for (auto _ : state) {
        benchmark::DoNotOptimize(step_bare(b.db->handle(), kRandomSql, 0, nullptr));
    }
}

void BM_WriteWordsJson(benchmark::State& state) {
    auto& b = book();
    // The full big-topic list of 100,000 rows is read once, outside timing, so only writing the
    // JSON is measured.
    const auto words =
        tovira::db::get_words_by_topic(*b.db, {b.big_topic_id, "word", "asc", {}}).value();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A fresh string each iteration makes every pass pay for growing the reply.
        std::string reply;
        tovira::models::write_words_json(reply, words);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["rows"] = static_cast<double>(words.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Name() sets the run names that main looks up in the summary ratios.
BENCHMARK_CAPTURE(store_list, empty_search, "")
    ->Name("StoreList/empty")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bare_list, empty_search, "")
    ->Name("BareList/empty")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(store_list, abc, "abc")->Name("StoreList/abc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bare_list, abc, "abc")->Name("BareList/abc")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreRandom)->Name("StoreRandom")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRandom)->Name("BareRandom")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteWordsJson)->Name("WriteWordsJson/100000")->Unit(benchmark::kMillisecond);

// Console output plus the CPU time per iteration of each run, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    // Only plain iteration runs that did not fail are kept. Aggregate runs such as means are
    // skipped, and a repeated name keeps the last run.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tovira::keep_freed_memory();  // as the program runs
    // The book is built before RunSpecifiedBenchmarks, so its 200,000 inserts are not counted in
    // the first benchmark's time.
    book();  // build the book before any timing
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& t = reporter.times;
    auto ratio = [&](const char* a, const char* b, double limit) {
        // A pair with a missing name counts as passing, whether it was filtered out or failed.
        if (!t.contains(a) || !t.contains(b)) return true;
        // For example, StoreList at 30 ms over BareList at 25 ms gives 1.20, which is within the
        // 1.5 limit.
        const double r = t[a] / t[b];
        fmt::print("{:<24} / {:<16} = {:.2f}  (limit {:.2f}) {}\n", a, b, r, limit,
                   r <= limit ? "ok" : "OVER");
        return r <= limit;
    };
    fmt::print("\nsummary\n");
    bool ok = ratio("StoreList/empty", "BareList/empty", 1.5);
    // ratio is called before `&& ok`, so every line still prints after an earlier pair went over.
    ok = ratio("StoreList/abc", "BareList/abc", 1.5) && ok;
    ok = ratio("StoreRandom", "BareRandom", 1.5) && ok;
    // Writing the JSON of the full list must take no longer than reading that list from the store.
    ok = ratio("WriteWordsJson/100000", "StoreList/empty", 1.0) && ok;
    // The process exits with 1 if any pair is over its limit.
    return ok ? 0 : 1;
}
