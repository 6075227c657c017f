/*
 * Reads and writes the word book's three tables through Statement. Each operation prepares its
 * SQL, binds values by position, steps to the end and turns rows into model records, failing on
 * the first SQLite error or ill-fitting column. init must run first, because it creates the tables
 * and the settings row with id 1 that get_settings and update_settings read and write. Words refer
 * to topics by name, so add_word also creates the topic, and random draws join the two tables by
 * name to keep only active topics.
 */
#include "db/store.h"

#include <memory>

#include "common/utf8.h"
#include "db/statement.h"

namespace tovira::db {

namespace {

// Every statement is guarded by IF NOT EXISTS or OR IGNORE, so rerunning the script keeps existing
// rows and settings. words.topic holds a topic's name, not its id.
constexpr char kSchema[] = R"(CREATE TABLE IF NOT EXISTS words (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            word TEXT NOT NULL,
            meaning TEXT NOT NULL,
            topic TEXT DEFAULT 'general',
            times_shown INTEGER DEFAULT 0,
            last_shown DATETIME,
            created_at DATETIME DEFAULT CURRENT_TIMESTAMP
        );

        CREATE TABLE IF NOT EXISTS topics (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            topic TEXT UNIQUE,
            is_active BOOLEAN DEFAULT 0
        );

        CREATE TABLE IF NOT EXISTS settings (
            id INTEGER PRIMARY KEY,
            interval_minutes INTEGER DEFAULT 60,
            is_active BOOLEAN DEFAULT 0
        );

        INSERT OR IGNORE INTO settings (id, interval_minutes, is_active) VALUES (1, 60, 0);)";

// The text ends in "ORDER BY " for the caller to append a column and direction. If no topic has
// the id in ?1, the subquery yields NULL and no word matches. An empty ?2 makes the pattern '%%',
// which matches every word. SQLite's LIKE ignores case only for ASCII letters and treats % and _
// in the search as wildcards.
constexpr std::string_view kWordsOfTopic =
    "SELECT id, word, meaning, topic, times_shown, last_shown, created_at\n"
    "         FROM words\n"
    "         WHERE topic = (SELECT topic FROM topics WHERE id = ?1)\n"
    "           AND word LIKE '%' || ?2 || '%'\n"
    "         ORDER BY ";

// ORDER BY RANDOM() gives every candidate row a random key and sorts them all for each draw,
// keeping the first.
constexpr std::string_view kRandomWord =
    "SELECT w.id, w.word, w.meaning, w.topic, w.times_shown, w.last_shown, w.created_at\n"
    "             FROM words w\n"
    "             JOIN topics t ON w.topic = t.topic\n"
    "             WHERE t.is_active = 1\n"
    "             ORDER BY RANDOM()\n"
    "             LIMIT 1";

// Columns in field order, as every word query selects them.
Result<models::Word> read_word(const Statement& row) {
    models::Word word;
    auto id = row.column_i64(0);
    if (!id) return std::unexpected(std::move(id.error()));
    word.id = *id;
    auto text = row.column_text(1);
    if (!text) return std::unexpected(std::move(text.error()));
    word.word = std::move(*text);
    text = row.column_text(2);
    if (!text) return std::unexpected(std::move(text.error()));
    word.meaning = std::move(*text);
    text = row.column_text(3);
    if (!text) return std::unexpected(std::move(text.error()));
    word.topic = std::move(*text);
    auto shown = row.column_i64(4);
    if (!shown) return std::unexpected(std::move(shown.error()));
    word.times_shown = *shown;
    // Only last_shown may be NULL; it stays NULL until update_word_shown first stamps it.
    auto last = row.column_optional_text(5);
    if (!last) return std::unexpected(std::move(last.error()));
    word.last_shown = std::move(*last);
    text = row.column_text(6);
    if (!text) return std::unexpected(std::move(text.error()));
    word.created_at = std::move(*text);
    return word;
}

Result<models::Topic> read_topic(const Statement& row) {
    // topics.topic has no NOT NULL, so a row with a NULL name fails with the column-type text and
    // fails the whole list with it.
    auto id = row.column_i64(0);
    if (!id) return std::unexpected(std::move(id.error()));
    auto name = row.column_text(1);
    if (!name) return std::unexpected(std::move(name.error()));
    auto active = row.column_bool(2);
    if (!active) return std::unexpected(std::move(active.error()));
    return models::Topic{*id, std::move(*name), *active};
}

Result<models::Settings> read_settings(const Statement& row) {
    auto id = row.column_i64(0);
    if (!id) return std::unexpected(std::move(id.error()));
    auto interval = row.column_i64(1);
    if (!interval) return std::unexpected(std::move(interval.error()));
    auto active = row.column_bool(2);
    if (!active) return std::unexpected(std::move(active.error()));
    return models::Settings{*id, *interval, *active};
}

// Every row through `read`; the first row that fails fails the whole list.
template <class Read>
auto read_all(Statement& stmt, Read read)
    -> Result<std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type>> {
    // The element type is the value type of the Result that read returns, for example
    // models::Topic for read_topic.
    std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type> rows;
    for (;;) {
        auto more = stmt.step();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return rows;
        auto row = read(stmt);
        if (!row) return std::unexpected(std::move(row.error()));
        rows.push_back(std::move(*row));
    }
}

// Prepares `sql`, binds the values to ?1, ?2, ... and runs it to the end.
template <class... Values>
Result<std::int64_t> execute(Connection& db, std::string_view sql, const Values&... values) {
    auto stmt = Statement::prepare(db, sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    // Binding starts at index 1 to match ?1. For example, execute(db, sql, word, meaning, id)
    // binds ?1 = word, ?2 = meaning and ?3 = id.
    int index = 0;
    Result<> bound;
    ((bound = bound ? stmt->bind(++index, values) : bound), ...);
    if (!bound) return std::unexpected(std::move(bound.error()));
    return stmt->execute();
}

Result<> no_value(Result<std::int64_t> result) {
    // The change count is discarded, so a write that matches no row still succeeds.
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
}

// "desc" after full Unicode lower-casing. Only the ASCII letters D, E, S and C lower-case to
// d, e, s and c, so an ASCII case-insensitive comparison gives the same answer.
bool is_descending(std::string_view direction) {
    constexpr std::string_view kDesc = "desc";
    // For example, "DESC" and "Desc" give true, while "descending", "" and any non-ASCII byte give
    // false.
    if (direction.size() != kDesc.size()) return false;
    for (std::size_t i = 0; i < kDesc.size(); ++i) {
        const char c = direction[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kDesc[i]) return false;
    }
    return true;
}

}  // namespace

// The size excludes the terminating nul that the string literal adds.
const std::string_view kSchemaScript{kSchema, sizeof kSchema - 1};

Result<> init(Connection& db) {
    char* raw_message = nullptr;
    // sqlite3_exec runs the script's statements in order and stops at the first error. The message
    // it allocates is freed by the unique_ptr below.
    const int rc = sqlite3_exec(db.handle(), kSchema, nullptr, nullptr, &raw_message);
    const std::unique_ptr<char, decltype(&sqlite3_free)> message(raw_message, sqlite3_free);
    if (rc != SQLITE_OK) {
        return std::unexpected(std::string(message ? message.get() : sqlite3_errmsg(db.handle())));
    }
    return {};
}

Result<> add_word(Connection& db, std::string_view word, std::string_view meaning,
                  std::string_view topic) {
    // Because of topics.topic's UNIQUE constraint, an existing topic is left as is, active flag
    // included.
    auto topic_row =
        execute(db, "INSERT OR IGNORE INTO topics (topic, is_active) VALUES (?1, 0)", topic);
    if (!topic_row) return std::unexpected(std::move(topic_row.error()));
    return no_value(execute(db, "INSERT INTO words (word, meaning, topic) VALUES (?1, ?2, ?3)",
                            word, meaning, topic));
}

Result<std::vector<models::Word>> get_words_by_topic(Connection& db,
                                                     const models::GetWordsParams& params) {
    // Only fixed words go into the ORDER BY clause.
    const std::string_view column = params.sort_field == "meaning" ? "meaning" : "word";
    const std::string_view direction = is_descending(params.sort_direction) ? "DESC" : "ASC";
    std::string sql(kWordsOfTopic);
    sql.append(column).append(" ").append(direction);

    // For example, "  cat " is searched as "cat". A missing search binds empty text, which matches
    // every word.
    const std::string_view search =
        params.search ? utf8::trim_white_space(*params.search) : std::string_view{};
    auto stmt = Statement::prepare(db, sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto bound = stmt->bind(1, params.topic_id);
    if (bound) bound = stmt->bind(2, search);
    if (!bound) return std::unexpected(std::move(bound.error()));
    return read_all(*stmt, read_word);
}

Result<std::vector<models::Topic>> get_topics(Connection& db) {
    // Topics are sorted by SQLite's default binary collation, so byte order decides and upper-case
    // names come first.
    auto stmt = Statement::prepare(db, "SELECT id, topic, is_active FROM topics ORDER BY topic");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return read_all(*stmt, read_topic);
}

Result<> update_word(Connection& db, std::int64_t id, std::string_view word,
                     std::string_view meaning) {
    return no_value(
        execute(db, "UPDATE words SET word = ?1, meaning = ?2 WHERE id = ?3", word, meaning, id));
}

Result<> delete_word(Connection& db, std::int64_t id) {
    return no_value(execute(db, "DELETE FROM words WHERE id = ?1", id));
}

Result<bool> toggle_topic(Connection& db, std::string_view topic) {
    // The name is UNIQUE, so at most one row changes; NOT turns 0 into 1 and 1 into 0.
    auto changed =
        execute(db, "UPDATE topics SET is_active = NOT is_active WHERE topic = ?1", topic);
    if (!changed) return std::unexpected(std::move(changed.error()));
    return *changed > 0;
}

Result<models::Settings> get_settings(Connection& db) {
    auto stmt =
        Statement::prepare(db, "SELECT id, interval_minutes, is_active FROM settings WHERE id = 1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // Without init's seed row there is no row with id 1, and this is the error returned.
    if (!*row) return std::unexpected("Query returned no rows");
    return read_settings(*stmt);
}

Result<> update_settings(Connection& db, std::int64_t interval_minutes, bool is_active) {
    // The flag is stored as the integer 0 or 1, which read_settings reads back through
    // column_bool.
    return no_value(
        execute(db, "UPDATE settings SET interval_minutes = ?1, is_active = ?2 WHERE id = 1",
                interval_minutes, std::int64_t{is_active ? 1 : 0}));
}

Result<std::optional<models::Word>> get_random_word(Connection& db) {
    auto stmt = Statement::prepare(db, kRandomWord);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // No active topic, or active topics without words, gives an empty optional rather than an
    // error.
    if (!*row) return std::nullopt;
    auto word = read_word(*stmt);
    if (!word) return std::unexpected(std::move(word.error()));
    return std::optional<models::Word>(std::move(*word));
}

Result<> update_word_shown(Connection& db, std::int64_t id) {
    // CURRENT_TIMESTAMP is stored as UTC text, which read_word reads back through
    // column_optional_text.
    return no_value(execute(db,
                            "UPDATE words SET times_shown = times_shown + 1, last_shown = "
                            "CURRENT_TIMESTAMP WHERE id = ?1",
                            id));
}

}  // namespace tovira::db
