#include "db/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovira::db {
namespace {

using models::GetWordsParams;
using models::Settings;
using models::Topic;
using models::Word;

// Runs test-side SQL on the connection: setting up rows the store itself would never write.
void exec(Connection& db, const std::string& sql) {
    char* message = nullptr;
    // sqlite3_exec sets `message` only on error; sqlite3_free accepts a null pointer.
    const int rc = sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
}

std::int64_t query_int(Connection& db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    // A length of -1 makes SQLite read the SQL up to its terminating NUL.
    EXPECT_EQ(sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sql;
    const std::int64_t value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

std::vector<std::string> words_of(const std::vector<Word>& words) {
    std::vector<std::string> texts;
    for (const auto& w : words) texts.push_back(w.word);
    return texts;
}

class StoreTest : public testing::TempDirTest {
  protected:
    std::string path() const { return (dir_ / "tovira.db").string(); }

    // Opens the book file and runs the schema script, as start-up does.
    void open_book() {
        auto opened = Connection::open(path());
        ASSERT_TRUE(opened) << opened.error();
        // Kept in an optional so a test can close the file and open it again.
        db_.emplace(std::move(*opened));
        // The script uses IF NOT EXISTS and INSERT OR IGNORE, so running it on an existing book
        // changes no existing table or settings row.
        const auto ready = init(*db_);
        ASSERT_TRUE(ready) << ready.error();
    }

    void SetUp() override { open_book(); }

    Connection& db() { return *db_; }

    void add(std::string_view word, std::string_view meaning, std::string_view topic) {
        const auto added = add_word(db(), word, meaning, topic);
        ASSERT_TRUE(added) << added.error();
    }

    std::int64_t topic_id(std::string_view name) {
        const auto topics = get_topics(db()).value();
        for (const auto& t : topics) {
            if (t.topic == name) return t.id;
        }
        // Id 0 matches no topic, so a missing name gives an empty list.
        ADD_FAILURE() << "no topic " << name;
        return 0;
    }

    std::vector<Word> list(std::string_view topic, std::string sort_field = "word",
                           std::string sort_direction = "asc",
                           std::optional<std::string> search = std::nullopt) {
        const auto words = get_words_by_topic(
            db(), {topic_id(topic), std::move(sort_field), std::move(sort_direction), search});
        EXPECT_TRUE(words) << words.error();
        return words.value_or(std::vector<Word>{});
    }

    std::optional<Connection> db_;
};

TEST(SchemaScript, IsTheFixedText) {
    const std::string expected =
        "CREATE TABLE IF NOT EXISTS words (\n            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "            word TEXT NOT NULL,\n            meaning TEXT NOT NULL,\n"
        "            topic TEXT DEFAULT 'general',\n            times_shown INTEGER DEFAULT 0,\n"
        "            last_shown DATETIME,\n"
        "            created_at DATETIME DEFAULT CURRENT_TIMESTAMP\n        );\n\n"
        "        CREATE TABLE IF NOT EXISTS topics (\n"
        "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n            topic TEXT UNIQUE,\n"
        "            is_active BOOLEAN DEFAULT 0\n        );\n\n"
        "        CREATE TABLE IF NOT EXISTS settings (\n            id INTEGER PRIMARY KEY,\n"
        "            interval_minutes INTEGER DEFAULT 60,\n"
        "            is_active BOOLEAN DEFAULT 0\n        );\n\n"
        "        INSERT OR IGNORE INTO settings (id, interval_minutes, is_active) VALUES (1, 60, "
        "0);";
    // Pinning the length catches whitespace changes that are hard to spot in the text comparison.
    EXPECT_EQ(kSchemaScript.size(), 791u);
    EXPECT_EQ(kSchemaScript, expected);
}

TEST_F(StoreTest, FirstOpenCreatesTablesAndSeedRow) {
    EXPECT_EQ(query_int(db(),
                        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name "
                        "IN ('words', 'topics', 'settings')"),
              3);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM settings"), 1);
    const auto settings = get_settings(db());
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(models::settings_json(*settings),
              R"({"id":1,"interval_minutes":60,"is_active":false})");
    EXPECT_EQ(get_topics(db()).value(), std::vector<Topic>{});
}

TEST_F(StoreTest, ConnectionUsesBusyTimeoutAndNoSqliteMutex) {
    // busy_timeout is in milliseconds; a null mutex means SQLite does not serialise use of this
    // connection, so its users have to.
    EXPECT_EQ(query_int(db(), "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(sqlite3_db_mutex(db().handle()), nullptr);
    // URI names are understood.
    auto by_uri = Connection::open("file:" + path() + "?mode=rw");
    ASSERT_TRUE(by_uri) << by_uri.error();
    EXPECT_EQ(get_settings(*by_uri).value(), (Settings{1, 60, false}));
}

TEST_F(StoreTest, ReopeningKeepsDataAndSettings) {
    ASSERT_TRUE(update_settings(db(), 15, true));
    add("apple", "a fruit", "food");
    db_.reset();
    open_book();
    // Reopening reruns init, whose INSERT OR IGNORE leaves the saved settings row as it was.
    EXPECT_EQ(get_settings(db()).value(), (Settings{1, 15, true}));
    EXPECT_EQ(words_of(list("food")), std::vector<std::string>{"apple"});
}

TEST_F(StoreTest, MissingSettingsRowFailsUntilNextStart) {
    exec(db(), "DELETE FROM settings");
    // The error text comes from the row-reading layer; init puts the seed row back.
    EXPECT_EQ(get_settings(db()).error(), "Query returned no rows");
    ASSERT_TRUE(init(db()));
    EXPECT_EQ(get_settings(db()).value(), (Settings{1, 60, false}));
}

TEST_F(StoreTest, ExistingWordsTableIsLeftAlone) {
    db_.reset();
    std::filesystem::remove(path());
    {
        auto raw = Connection::open(path()).value();
        exec(raw, "CREATE TABLE words (label TEXT, weight REAL)");
    }
    open_book();
    // CREATE TABLE IF NOT EXISTS leaves a words table of another shape untouched, while the
    // settings table is still created and seeded.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM pragma_table_info('words')"), 2);
    EXPECT_EQ(query_int(db(),
                        "SELECT count(*) FROM pragma_table_info('words') WHERE name IN "
                        "('label', 'weight')"),
              2);
    EXPECT_EQ(get_settings(db()).value(), (Settings{1, 60, false}));
}

TEST(StoreOpen, FailuresCarrySqliteText) {
    testing::TempDir dir;
    // A folder that does not exist cannot hold the file.
    const auto missing = Connection::open((dir / "absent" / "tovira.db").string());
    ASSERT_FALSE(missing);
    // The folder is not created, so SQLite cannot open the file.
    EXPECT_EQ(missing.error(), "unable to open database file");

    // Opening is lazy; the first statement finds out the file is not a database.
    const auto junk = dir / "junk.db";
    std::ofstream(junk) << std::string(4096, 'x');
    auto db = Connection::open(junk.string());
    ASSERT_TRUE(db) << db.error();
    // Connection::open succeeds on any existing file; only init's first statement reads the
    // header.
    EXPECT_EQ(init(*db).error(), "file is not a database");
}

TEST_F(StoreTest, AddWordCreatesInactiveTopicAndKeepsExistingFlag) {
    add("apple", "a fruit", "food");
    const auto topics = get_topics(db()).value();
    ASSERT_EQ(topics.size(), 1u);
    EXPECT_EQ(topics[0].topic, "food");
    // New topics start inactive.
    EXPECT_FALSE(topics[0].is_active);

    const auto words = list("food");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].meaning, "a fruit");
    EXPECT_EQ(words[0].topic, "food");
    EXPECT_EQ(words[0].times_shown, 0);
    EXPECT_EQ(words[0].last_shown, std::nullopt);
    EXPECT_TRUE(
        std::regex_match(words[0].created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << words[0].created_at;

    EXPECT_EQ(toggle_topic(db(), "food"), true);
    add("pear", "another fruit", "food");
    // Adding to an existing topic keeps its flag.
    EXPECT_TRUE(get_topics(db()).value()[0].is_active);
}

TEST_F(StoreTest, AddWordStoresTextsAsGiven) {
    // Neither trimmed nor deduplicated; topic names are case-sensitive, so "Food" and "food" are
    // two topics.
    add(" Spaced ", "", "Food");
    add(" Spaced ", "", "Food");
    add("x", "y", "food");
    EXPECT_EQ(words_of(list("Food")), (std::vector<std::string>{" Spaced ", " Spaced "}));
    EXPECT_EQ(words_of(list("food")), std::vector<std::string>{"x"});
}

TEST_F(StoreTest, FailedWordInsertLeavesNewTopic) {
    exec(db(), "DROP TABLE words");
    const auto added = add_word(db(), "apple", "a fruit", "food");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "no such table: words");
    // The topic is written before the word and stays when the word insert fails.
    EXPECT_EQ(get_topics(db()).value(), (std::vector<Topic>{{1, "food", false}}));
}

TEST_F(StoreTest, WordListSortsAndFilters) {
    for (const auto& [word, meaning] :
         std::vector<std::pair<std::string, std::string>>{{"banana", "yellow"},
                                                          {"Apple", "red"},
                                                          {"cherry", "small red"},
                                                          {"apple pie", "dessert"},
                                                          {"50%", "half"},
                                                          {"a_b", "underscore"},
                                                          {"\xc3\x89"
                                                           "clair",
                                                           "pastry"}}) {
        add(word, meaning, "fruit");
    }
    add("banana split", "ice", "other");

    using Words = std::vector<std::string>;
    // Byte order: digits before upper case, upper case before lower case, '_' before 'p', and the
    // word starting with non-ASCII bytes last.
    const Words by_word{"50%",
                        "Apple",
                        "a_b",
                        "apple pie",
                        "banana",
                        "cherry",
                        "\xc3\x89"
                        "clair"};
    Words by_word_desc(by_word.rbegin(), by_word.rend());
    // The same byte order applied to the meanings: dessert, half, pastry, red, small red,
    // underscore, yellow.
    const Words by_meaning{"apple pie",
                           "50%",
                           "\xc3\x89"
                           "clair",
                           "Apple",
                           "cherry",
                           "a_b",
                           "banana"};
    struct Case {
        std::string sort_field;
        std::string sort_direction;
        std::optional<std::string> search;
        Words expected;
    };
    // Only "meaning" spelled exactly picks the meaning column and only "desc" in any ASCII case
    // sorts descending; anything else falls back to word ascending.
    const std::vector<Case> cases{
        {"word", "asc", std::nullopt, by_word},
        {"anything", "", "", by_word},
        {"word", "desc", std::nullopt, by_word_desc},
        {"word", "DESC", std::nullopt, by_word_desc},
        {"word", "dEsC", std::nullopt, by_word_desc},
        {"word", "descending", std::nullopt, by_word},
        {"word", " desc", std::nullopt, by_word},
        {"word", "\xef\xbc\xa4\xef\xbc\xa5\xef\xbc\xb3\xef\xbc\xa3", std::nullopt, by_word},
        {"meaning", "asc", std::nullopt, by_meaning},
        {"Meaning", "asc", std::nullopt, by_word},
        {"meaning ", "asc", std::nullopt, by_word},
        // Search: trimmed of white space (also no-break, ideographic and em spaces), found
        // anywhere in the word, ASCII letters in any case, never in the meaning.
        {"word", "asc", "  APP \xc2\xa0\xe3\x80\x80\xe2\x80\x83\t\n", {"Apple", "apple pie"}},
        {"word", "asc", "an", {"banana"}},
        {"word", "asc", "red", {}},
        {"word",
         "asc",
         "\xc3\xa9"
         "clair",
         {}},
        {"word",
         "asc",
         "CLAIR",
         {"\xc3\x89"
          "clair"}},
        {"word", "asc", "%", by_word},
        {"word", "asc", "_", by_word},
        {"word",
         "asc",
         "a_",
         {"Apple", "a_b", "apple pie", "banana",
          "\xc3\x89"
          "clair"}},
        {"word", "asc", "p p", {}},
        {"word", "asc", "e p", {"apple pie"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(words_of(list("fruit", c.sort_field, c.sort_direction, c.search)), c.expected)
            << c.sort_field << "|" << c.sort_direction << "|" << c.search.value_or("(none)");
    }
}

TEST_F(StoreTest, UnknownTopicIdListsNothing) {
    add("apple", "a fruit", "food");
    for (const std::int64_t id : {std::int64_t{999}, std::int64_t{-1}, std::int64_t{0}}) {
        // No id matches, so the call succeeds with an empty list.
        const auto words = get_words_by_topic(db(), GetWordsParams{id, "word", "asc", ""});
        ASSERT_TRUE(words) << words.error();
        EXPECT_TRUE(words->empty()) << id;
    }
}

TEST_F(StoreTest, TopicsAreListedByNameInByteOrderAndOutliveTheirWords) {
    add("x", "y", "b");
    add("x", "y", "B");
    add("x", "y", "a");
    const auto only = list("a");
    ASSERT_TRUE(delete_word(db(), only.at(0).id));
    std::vector<std::string> names;
    const auto topics = get_topics(db()).value();
    for (const auto& t : topics) names.push_back(t.topic);
    // Byte order puts upper case first; topic "a" remains after its only word is deleted.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_TRUE(list("a").empty());
}

TEST_F(StoreTest, UpdateAndDeleteTouchOnlyTheirRow) {
    add("apple", "a fruit", "food");
    add("pear", "a fruit", "food");
    const auto before = list("food");
    // Gives the first row a times_shown of 1 so the update below can be seen to keep it.
    ASSERT_TRUE(update_word_shown(db(), before[0].id));

    ASSERT_TRUE(update_word(db(), before[0].id, "Apple", "red fruit"));
    auto after = list("food");
    EXPECT_EQ(after[0].word, "Apple");
    EXPECT_EQ(after[0].meaning, "red fruit");
    EXPECT_EQ(after[0].topic, "food");
    EXPECT_EQ(after[0].times_shown, 1);
    EXPECT_EQ(after[0].created_at, before[0].created_at);
    EXPECT_EQ(after[1], before[1]);

    // Ids that match no row change nothing and are not errors.
    EXPECT_TRUE(update_word(db(), 9999, "x", "y"));
    EXPECT_TRUE(delete_word(db(), 9999));
    EXPECT_TRUE(update_word_shown(db(), 9999));
    // Calls on missing ids succeed and leave every row as it was.
    EXPECT_EQ(list("food"), after);

    ASSERT_TRUE(delete_word(db(), after[0].id));
    EXPECT_EQ(words_of(list("food")), std::vector<std::string>{"pear"});
}

TEST_F(StoreTest, DeletedIdsAreNeverReused) {
    add("one", "1", "t");
    add("two", "2", "t");
    const auto highest = list("t").back().id;
    ASSERT_TRUE(delete_word(db(), highest));
    add("three", "3", "t");
    // AUTOINCREMENT never hands out a deleted id again: after deleting id 2, "three" gets 3.
    EXPECT_GT(list("t", "word", "desc").front().id, highest);
}

TEST_F(StoreTest, ToggleTopicFlipsAndReportsWhetherItExists) {
    add("x", "y", "verbs");
    EXPECT_EQ(toggle_topic(db(), "verbs"), true);
    EXPECT_TRUE(get_topics(db()).value()[0].is_active);
    EXPECT_EQ(toggle_topic(db(), "verbs"), true);
    EXPECT_FALSE(get_topics(db()).value()[0].is_active);
    // Topic names must match exactly; false means no such topic, and nothing is created.
    EXPECT_EQ(toggle_topic(db(), "Verbs"), false);
    EXPECT_EQ(toggle_topic(db(), "nouns"), false);
    EXPECT_EQ(get_topics(db()).value().size(), 1u);
}

TEST_F(StoreTest, SettingsStoreAnyInterval) {
    for (const Settings wanted : {Settings{1, 15, true}, Settings{1, 0, false},
                                  Settings{1, -5, true}, Settings{1, INT64_MAX, false}}) {
        ASSERT_TRUE(update_settings(db(), wanted.interval_minutes, wanted.is_active));
        EXPECT_EQ(get_settings(db()).value(), wanted);
    }
    // The last loop value switched reminders off, stored as integer 0.
    EXPECT_EQ(query_int(db(), "SELECT is_active FROM settings"), 0);
}

TEST_F(StoreTest, RandomWordComesOnlyFromActiveTopics) {
    EXPECT_EQ(get_random_word(db()).value(), std::nullopt);
    add("sleep", "rest", "verbs");
    add("run", "move fast", "verbs");
    add("cat", "animal", "nouns");
    add("empty", "gone", "empty");
    // Words exist, but no topic is active yet.
    EXPECT_EQ(get_random_word(db()).value(), std::nullopt);

    ASSERT_TRUE(toggle_topic(db(), "empty"));
    ASSERT_TRUE(delete_word(db(), list("empty").at(0).id));
    // An active topic with no words yields no word.
    EXPECT_EQ(get_random_word(db()).value(), std::nullopt);

    // A word whose topic has no row is never drawn.
    exec(db(), "INSERT INTO words (word, meaning, topic) VALUES ('ghost', 'boo', 'nowhere')");
    ASSERT_TRUE(toggle_topic(db(), "verbs"));
    std::set<std::string> drawn;
    for (int i = 0; i < 100; ++i) {
        const auto word = get_random_word(db());
        ASSERT_TRUE(word && *word) << (word ? "none" : word.error());
        EXPECT_EQ((*word)->topic, "verbs");
        drawn.insert((*word)->word);
    }
    // Every draw came from the active topic, and both of its words turned up.
    EXPECT_EQ(drawn, (std::set<std::string>{"run", "sleep"}));
}

TEST_F(StoreTest, CountingADrawStampsTheWord) {
    add("sleep", "rest", "verbs");
    ASSERT_TRUE(toggle_topic(db(), "verbs"));
    const auto word = get_random_word(db()).value().value();
    ASSERT_TRUE(update_word_shown(db(), word.id));
    ASSERT_TRUE(update_word_shown(db(), word.id));
    const auto counted = get_random_word(db()).value().value();
    EXPECT_EQ(counted.times_shown, 2);
    ASSERT_TRUE(counted.last_shown.has_value());
    EXPECT_TRUE(
        std::regex_match(*counted.last_shown, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    // A counted word carries last_shown as a JSON string.
    EXPECT_NE(models::word_json(counted).find(R"("last_shown":")"), std::string::npos);
}

// Tables created before the schema script, loose enough to hold values the store never writes.
class LooseTablesTest : public StoreTest {
  protected:
    // Untyped columns keep whatever value is inserted; topic 1, 'bad', is active so its words can
    // be listed and drawn, and init leaves both tables as they are.
    void SetUp() override {
        {
            auto raw = Connection::open(path()).value();
            exec(raw,
                 "CREATE TABLE words (id, word, meaning, topic, times_shown, last_shown, "
                 "created_at);"
                 "CREATE TABLE topics (id INTEGER PRIMARY KEY, topic TEXT UNIQUE, is_active);"
                 "INSERT INTO topics VALUES (1, 'bad', 1);");
        }
        open_book();
    }
};

TEST_F(LooseTablesTest, RowThatDoesNotFitItsRecordFailsTheWholeCall) {
    struct Case {
        std::string values;  // the seven columns of one row in topic 'bad'
        std::string error;
    };
    const std::string good = "'b', 'm', 'bad', 0, NULL, 'c'";
    // Indexes follow the column order: id 0, word 1, meaning 2, topic 3, times_shown 4, last_shown
    // 5, created_at 6. Text that is not valid UTF-8 fails with a conversion error instead of a
    // type error.
    const std::vector<Case> cases{
        {"1.5, " + good, "Invalid column type Real at index: 0, name: id"},
        {"'1', " + good, "Invalid column type Text at index: 0, name: id"},
        {"1, 'b', NULL, 'bad', 0, NULL, 'c'",
         "Invalid column type Null at index: 2, name: meaning"},
        {"1, 'b', X'00', 'bad', 0, NULL, 'c'",
         "Invalid column type Blob at index: 2, name: meaning"},
        {"1, 'b', 'm', 'bad', '3', NULL, 'c'",
         "Invalid column type Text at index: 4, name: times_shown"},
        {"1, 'b', 'm', 'bad', 0, 5, 'c'",
         "Invalid column type Integer at index: 5, name: last_shown"},
        {"1, 'b', 'm', 'bad', 0, NULL, NULL",
         "Invalid column type Null at index: 6, name: created_at"},
        {"1, 'b', 'm', 'bad', 0, NULL, CAST(X'61FF62' AS TEXT)",
         "Conversion error from type Text at index: 6, invalid utf-8 sequence of 1 bytes from "
         "index 1"},
        {"1, CAST(X'6162E282' AS TEXT), 'm', 'bad', 0, NULL, 'c'",
         "Conversion error from type Text at index: 1, incomplete utf-8 byte sequence from index "
         "2"},
        {"1, 'b', CAST(X'E1804120' AS TEXT), 'bad', 0, NULL, 'c'",
         "Conversion error from type Text at index: 2, invalid utf-8 sequence of 2 bytes from "
         "index 0"},
        {"1, CAST(X'F090804120' AS TEXT), 'm', 'bad', 0, NULL, 'c'",
         "Conversion error from type Text at index: 1, invalid utf-8 sequence of 3 bytes from "
         "index 0"},
        {"1, CAST(X'EDA080' AS TEXT), 'm', 'bad', 0, NULL, 'c'",
         "Conversion error from type Text at index: 1, invalid utf-8 sequence of 1 bytes from "
         "index 0"},
        {"1, CAST(X'C3A9C0AF' AS TEXT), 'm', 'bad', 0, NULL, 'c'",
         "Conversion error from type Text at index: 1, invalid utf-8 sequence of 1 bytes from "
         "index 2"},
        {"1, 'b', 'm', 'bad', 0, CAST(X'F4908080' AS TEXT), 'c'",
         "Conversion error from type Text at index: 5, invalid utf-8 sequence of 1 bytes from "
         "index 0"},
    };
    for (const auto& c : cases) {
        exec(db(), "DELETE FROM words");
        // A well-formed row sorts first, so a partial list would be visible.
        exec(db(), "INSERT INTO words VALUES (0, 'a', 'm', 'bad', 0, NULL, 'c')");
        exec(db(), "INSERT INTO words VALUES (" + c.values + ")");
        const auto listed = get_words_by_topic(db(), GetWordsParams{1, "word", "asc", {}});
        ASSERT_FALSE(listed) << c.values;
        EXPECT_EQ(listed.error(), c.error) << c.values;

        // Leaves only the bad row in the active topic, so the draw must hit it and fail the same
        // way.
        exec(db(), "DELETE FROM words WHERE id = 0");
        const auto drawn = get_random_word(db());
        ASSERT_FALSE(drawn) << c.values;
        EXPECT_EQ(drawn.error(), c.error) << c.values;
    }
}

TEST_F(LooseTablesTest, TopicAndSettingsColumnsAreChecked) {
    exec(db(), "INSERT INTO topics VALUES (2, 'two', 2)");
    // A non-zero integer reads as active, so 2 counts as true.
    EXPECT_EQ(get_topics(db()).value(), (std::vector<Topic>{{1, "bad", true}, {2, "two", true}}));
    exec(db(), "INSERT INTO topics VALUES (3, 'three', 'yes')");
    // Text in is_active fails the whole listing, good rows included.
    EXPECT_EQ(get_topics(db()).error(), "Invalid column type Text at index: 2, name: is_active");

    exec(db(), "UPDATE settings SET interval_minutes = NULL");
    EXPECT_EQ(get_settings(db()).error(),
              "Invalid column type Null at index: 1, name: interval_minutes");
}

}  // namespace
}  // namespace tovira::db
