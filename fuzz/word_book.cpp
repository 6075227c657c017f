// A word book whose text columns hold anything a file on disk can hold (invalid UTF-8, NUL
// bytes, blobs, numbers, NULL), written behind the store's back, then read back through the
// store, the word-book commands and their JSON writers.

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "common/utf8.h"
#include "db/store.h"
#include "models/models.h"
#include "session.h"

namespace {

using namespace tovira;

// Binds one fuzzed value of any storage class, mostly text.
void bind_value(FuzzedDataProvider& in, sqlite3_stmt* stmt, int index,
                const std::vector<std::string>& reuse) {
    switch (in.ConsumeIntegralInRange(0, 8)) {
        case 0:
        case 1:
        case 2: {
            const std::string text = in.ConsumeRandomLengthString(64);
            sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            break;
        }
        case 3: {
            // An earlier text again, so words meet their topics.
            const std::string& text =
                reuse.empty() ? std::string() : reuse[in.ConsumeIntegralInRange<std::size_t>(
                                                    0, reuse.size() - 1)];
            sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            break;
        }
        case 4: {
            const std::string bytes = in.ConsumeRandomLengthString(16);
            sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        }
        case 5: sqlite3_bind_int64(stmt, index, in.ConsumeIntegral<std::int64_t>()); break;
        case 6: sqlite3_bind_double(stmt, index, in.ConsumeFloatingPoint<double>()); break;
        case 7: sqlite3_bind_int(stmt, index, in.ConsumeIntegralInRange(0, 1)); break;
        default: sqlite3_bind_null(stmt, index); break;
    }
}

// Inserts or updates rows with fuzzed values; rows the schema refuses are simply not there.
void fill(FuzzedDataProvider& in, fuzz::Session& session) {
    auto held = session.connection().lock();
    fuzz::require(held.has_value(), "word book lock");
    sqlite3* db = (*held)->handle();
    std::vector<std::string> topics;

    const auto run = [&](const char* sql, int values) {
        sqlite3_stmt* stmt = nullptr;
        fuzz::require(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, sql);
        for (int i = 1; i <= values; ++i) bind_value(in, stmt, i, topics);
        (void)sqlite3_step(stmt);
        // Keeps the topic texts for reuse by the words.
        sqlite3_finalize(stmt);
    };

    const int topic_count = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < topic_count; ++i) {
        const std::string name = in.ConsumeRandomLengthString(32);
        topics.push_back(name);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO topics (topic, is_active) VALUES (?1, ?2)", -1, &stmt,
                           nullptr);
        sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        bind_value(in, stmt, 2, topics);
        (void)sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
    const int word_count = in.ConsumeIntegralInRange(0, 5);
    for (int i = 0; i < word_count; ++i) {
        run("INSERT INTO words (word, meaning, topic, times_shown, last_shown, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            6);
    }
    if (in.ConsumeBool()) run("UPDATE settings SET interval_minutes = ?1, is_active = ?2", 2);
}

// The stored bytes of a word's texts, for comparing with what the page was sent.
std::vector<std::optional<std::string>> stored_texts(fuzz::Session& session, std::int64_t id) {
    auto held = session.connection().lock();
    fuzz::require(held.has_value(), "word book lock");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2((*held)->handle(),
                       "SELECT word, meaning, topic, last_shown, created_at FROM words WHERE id = ?1",
                       -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, id);
    std::vector<std::optional<std::string>> texts;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int column = 0; column < 5; ++column) {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
                texts.emplace_back();
            } else {
                texts.emplace_back(std::string(
                    data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
            }
        }
    }
    sqlite3_finalize(stmt);
    return texts;
}

// A listed word carries exactly the stored texts (the store lists only valid UTF-8 text).
void check_listed(fuzz::Session& session, const std::string& reply) {
    for (const auto& word : nlohmann::json::parse(reply)) {
        const auto stored = stored_texts(session, word["id"].get<std::int64_t>());
        fuzz::require(stored.size() == 5, "a listed word is stored", word.dump());
        const char* names[] = {"word", "meaning", "topic", "last_shown", "created_at"};
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const auto& sent = word[names[i]];
            const std::optional<std::string> as_sent =
                sent.is_null() ? std::nullopt : std::optional(sent.get<std::string>());
            fuzz::require(as_sent == stored[i], "a listed text is the stored text", names[i]);
        }
    }
}

std::vector<Result<std::string>> run(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::Session session(false);
    fill(in, session);
    const nlohmann::json search =
        in.ConsumeBool() ? nlohmann::json(utf8::to_valid_lossy(in.ConsumeRandomLengthString(16)))
                         : nlohmann::json(nullptr);

    std::vector<Result<std::string>> replies;
    replies.push_back(session.call("get_settings", nlohmann::json::object()));
    replies.push_back(session.call("get_topics", nlohmann::json::object()));
    // Topic ids start at 1 in a new book; both sort columns, both directions.
    for (std::int64_t topic_id = 1; topic_id <= 3; ++topic_id) {
        const bool by_word = topic_id % 2 == 1;
        auto listed = session.call("get_words", {{"params",
                                                  {{"topicId", topic_id},
                                                   {"sortField", by_word ? "word" : "meaning"},
                                                   {"sortDirection", by_word ? "asc" : "DESC"},
                                                   {"search", search}}}});
        if (listed) check_listed(session, *listed);
        replies.push_back(std::move(listed));
    }
    // The reminder's draw reads the same columns; its word goes out as JSON too.
    auto held = session.connection().lock();
    fuzz::require(held.has_value(), "word book lock");
    const auto drawn = db::get_random_word(**held);
    if (drawn && *drawn) {
        fuzz::require_json(models::word_json(**drawn), "a drawn word writes out as JSON");
    } else if (!drawn) {
        fuzz::require_error_text(drawn.error(), "a failed draw says why");
    }
    return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto first = run(data, size);
    fuzz::require(run(data, size) == first, "the same book reads the same");
    return 0;
}
