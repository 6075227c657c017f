/*
 * Checks the JSON writers and readers of the models. The word, topic, settings and list writers
 * must give compact JSON with keys in a fixed order, and strings escaped the way a compact JSON
 * serializer escapes them. The GetWordsParams reader takes an object or a four-element array and
 * refuses anything else with an error text naming the value's kind, as built by
 * describe_json_value and shared with the typed readers. Most checks compare exact strings, so any
 * change to key order, escaping, number format or error wording makes a test fail.
 */
#include "models/models.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/json_values.h"

namespace tovira::models {
namespace {

using nlohmann::json;

TEST(WordJson, WritesEveryKeyInOrderWithNullForNeverShown) {
    // The aggregate is filled by position: id, word, meaning, topic, times_shown, last_shown,
    // created_at. The expected text follows that same order, and an empty last_shown must be
    // written as JSON null, neither an empty string nor a missing key.
    Word never{7, "apple", "a fruit", "food", 0, std::nullopt, "2024-01-02 03:04:05"};
    EXPECT_EQ(word_json(never),
              R"({"id":7,"word":"apple","meaning":"a fruit","topic":"food","times_shown":0,)"
              R"("last_shown":null,"created_at":"2024-01-02 03:04:05"})");

    // A copy that differs only in the two shown fields, so the second comparison isolates how a
    // present last_shown is written as a string.
    Word shown = never;
    shown.times_shown = 3;
    shown.last_shown = "2024-02-03 04:05:06";
    EXPECT_EQ(word_json(shown),
              R"({"id":7,"word":"apple","meaning":"a fruit","topic":"food","times_shown":3,)"
              R"("last_shown":"2024-02-03 04:05:06","created_at":"2024-01-02 03:04:05"})");
}

TEST(TopicAndSettingsJson, WriteBooleansAsTrueOrFalse) {
    // A negative id and an empty topic name are written as they are; the writer does not check
    // them.
    EXPECT_EQ(topic_json({1, "verbs", true}), R"({"id":1,"topic":"verbs","is_active":true})");
    EXPECT_EQ(topic_json({-2, "", false}), R"({"id":-2,"topic":"","is_active":false})");
    EXPECT_EQ(settings_json({1, 60, false}), R"({"id":1,"interval_minutes":60,"is_active":false})");
    // The lowest int64 is written as -9223372036854775807 - 1 because the literal
    // 9223372036854775808 does not fit a signed 64-bit type. The expected text shows the writer
    // prints that extreme exactly.
    EXPECT_EQ(settings_json({1, -9223372036854775807 - 1, true}),
              R"({"id":1,"interval_minutes":-9223372036854775808,"is_active":true})");
}

TEST(ListJson, WritesArraysInGivenOrder) {
    // Empty lists give "[]" and never null.
    EXPECT_EQ(words_json({}), "[]");
    EXPECT_EQ(topics_json({}), "[]");
    // The topics are given out of id order, and the expected text keeps that order, so the writer
    // must not sort.
    const std::vector<Topic> topics{{2, "b", false}, {1, "a", true}};
    EXPECT_EQ(topics_json(topics),
              R"([{"id":2,"topic":"b","is_active":false},{"id":1,"topic":"a","is_active":true}])");
    const std::vector<Word> words{{1, "x", "y", "t", 0, std::nullopt, "c"},
                                  {2, "z", "w", "t", 1, "s", "c"}};
    // Both sides are parsed before the comparison, so only the content and the order of elements
    // count here, not spacing or key order.
    EXPECT_EQ(json::parse(words_json(words)),
              json::parse(R"([{"id":1,"word":"x","meaning":"y","topic":"t","times_shown":0,)"
                          R"("last_shown":null,"created_at":"c"},)"
                          R"({"id":2,"word":"z","meaning":"w","topic":"t","times_shown":1,)"
                          R"("last_shown":"s","created_at":"c"}])"));
}

TEST(StringEscaping, MatchesCompactJson) {
    struct Case {
        std::string text;
        std::string written;
    };
    const std::vector<Case> cases{
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash/", R"("back\\slash/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("nul\0x\x01\x1f\x7f", 8), "\"nul\\u0000x\\u0001\\u001f\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Bytes that are not UTF-8 are replaced so that the reply stays valid JSON.
        {"a\xff"
         "b\xe2\x82",
         "\"a\xef\xbf\xbd"
         "b\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        // Each text goes through topic_json, so escaping is tested by way of a public writer.
        const std::string written = topic_json({1, c.text, false});
        EXPECT_EQ(written, R"({"id":1,"topic":)" + c.written + R"(,"is_active":false})") << c.text;
        // Parsing the whole output also confirms that each expected text in the table is itself
        // valid JSON.
        EXPECT_TRUE(json::accept(written)) << c.text;
    }
}

TEST(GetWordsParamsReader, ReadsObjectAndArrayForms) {
    struct Case {
        const char* input;
        GetWordsParams expected;
    };
    // In the object form, search is optional, and a missing key and null both give an empty
    // optional. Unknown keys and keys in other case, such as "TopicId", are ignored. Strings keep
    // their spaces and case, and both ends of the int64 range are accepted. The array form is read
    // by position as topicId, sortField, sortDirection, search.
    const std::vector<Case> cases{
        {R"({"topicId":3,"sortField":"word","sortDirection":"asc","search":"ab"})",
         {3, "word", "asc", "ab"}},
        {R"({"topicId":3,"sortField":"word","sortDirection":"asc"})", {3, "word", "asc", {}}},
        {R"({"topicId":3,"sortField":"word","sortDirection":"asc","search":null})",
         {3, "word", "asc", {}}},
        {R"({"topicId":-1,"sortField":"","sortDirection":" x ","extra":[1],"TopicId":"no"})",
         {-1, "", " x ", {}}},
        {R"({"topicId":9223372036854775807,"sortField":"a","sortDirection":"b"})",
         {9223372036854775807, "a", "b", {}}},
        {R"({"topicId":-9223372036854775808,"sortField":"a","sortDirection":"b"})",
         {-9223372036854775807 - 1, "a", "b", {}}},
        {R"([5,"meaning","DESC","q"])", {5, "meaning", "DESC", "q"}},
        {R"([5,"meaning","DESC",null])", {5, "meaning", "DESC", {}}},
    };
    for (const auto& c : cases) {
        const auto read = read_get_words_params(json::parse(c.input));
        // ASSERT stops the loop body here, so *read is never used on a refused input.
        ASSERT_TRUE(read.has_value()) << c.input << ": " << read.error();
        EXPECT_EQ(*read, c.expected) << c.input;
    }
}

TEST(GetWordsParamsReader, RefusesWithReaderTexts) {
    struct Case {
        const char* input;
        const char* error;
    };
    // The checks are strict about types: 3.0 is refused as floating point even though it is whole,
    // and "7" is not turned into a number. 9223372036854775808 is just past the int64 range and is
    // reported as an invalid value, not an invalid type. A short array names the four elements it
    // expects, a long one asks for fewer, and a non-container at the top names the struct.
    const std::vector<Case> cases{
        {"{}", "missing field `topicId`"},
        {R"({"topicId":1})", "missing field `sortField`"},
        {R"({"topicId":1,"sortField":"word"})", "missing field `sortDirection`"},
        {R"({"sortDirection":"x","sortField":"y"})", "missing field `topicId`"},
        {R"({"topicId":3.0,"sortField":"w","sortDirection":"d"})",
         "invalid type: floating point `3.0`, expected i64"},
        {R"({"topicId":"7","sortField":"w","sortDirection":"d"})",
         R"(invalid type: string "7", expected i64)"},
        {R"({"topicId":true})", "invalid type: boolean `true`, expected i64"},
        {R"({"topicId":null})", "invalid type: null, expected i64"},
        {R"({"topicId":[1]})", "invalid type: sequence, expected i64"},
        {R"({"topicId":{}})", "invalid type: map, expected i64"},
        {R"({"topicId":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"topicId":1,"sortField":null,"sortDirection":"d"})",
         "invalid type: null, expected a string"},
        // Keys are examined in byte order: search, sortDirection, sortField, topicId.
        {R"({"topicId":"x","sortField":1,"sortDirection":2,"search":3})",
         "invalid type: integer `3`, expected a string"},
        {R"({"topicId":"x","sortField":1,"sortDirection":false})",
         "invalid type: boolean `false`, expected a string"},
        {R"({"topicId":"x","sortField":1.5})",
         "invalid type: floating point `1.5`, expected a string"},
        // A wrong type is reported before a missing key.
        {R"({"search":5})", "invalid type: integer `5`, expected a string"},
        {"[]", "invalid length 0, expected struct GetWordsParams with 4 elements"},
        {R"([1,"w","d"])", "invalid length 3, expected struct GetWordsParams with 4 elements"},
        {R"([1,"w","d",null,1])", "invalid length 5, expected fewer elements in array"},
        // Array elements are examined first to last, before the length.
        {R"([1,"w",2])", "invalid type: integer `2`, expected a string"},
        {R"(["1",2,3,4,5,6])", R"(invalid type: string "1", expected i64)"},
        {R"([1,"w","d",false,9])", "invalid type: boolean `false`, expected a string"},
        {"true", "invalid type: boolean `true`, expected struct GetWordsParams"},
        {"null", "invalid type: null, expected struct GetWordsParams"},
        {R"("abc")", R"(invalid type: string "abc", expected struct GetWordsParams)"},
        {"12", "invalid type: integer `12`, expected struct GetWordsParams"},
    };
    for (const auto& c : cases) {
        const auto read = read_get_words_params(json::parse(c.input));
        ASSERT_FALSE(read.has_value()) << c.input;
        EXPECT_EQ(read.error(), c.error) << c.input;
    }
}

TEST(GetWordsParamsReader, LastOfDuplicateKeysCounts) {
    // The first topicId is a string and would be refused, so a successful read proves that only
    // the last duplicate reaches the reader.
    const auto read = read_get_words_params(
        json::parse(R"({"topicId":"x","sortField":"a","sortDirection":"b","topicId":4})"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->topic_id, 4);
}

TEST(DescribeJsonValue, NamesKindAndScalarValue) {
    struct Case {
        const char* input;
        std::string description;
    };
    const std::vector<Case> cases{
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"3.0", "floating point `3.0`"},
        {"-0.0", "floating point `-0.0`"},
        {"5.5", "floating point `5.5`"},
        {"1e3", "floating point `1000.0`"},
        {"1e15", "floating point `1000000000000000.0`"},
        {"1e16", "floating point `10000000000000000.0`"},
        {"1.25e17", "floating point `125000000000000000.0`"},
        {"0.001", "floating point `0.001`"},
        {"0.00001", "floating point `0.00001`"},
        {"0.000001", "floating point `0.000001`"},
        {"1.5e-7", "floating point `0.00000015`"},
        {"123.456", "floating point `123.456`"},
        {"18446744073709551616", "floating point `18446744073709552000.0`"},
        {"-9223372036854775809", "floating point `-9223372036854776000.0`"},
        // Never an exponent, however large or small.
        {"1e300", "floating point `1" + std::string(300, '0') + ".0`"},
        {"5e-324", "floating point `0." + std::string(323, '0') + "5`"},
        {R"("abc")", R"(string "abc")"},
        {R"("")", R"(string "")"},
        {R"("a\"b\\c\n\t\u0000\u0007")", R"(string "a\"b\\c\n\t\0\u{7}")"},
        {R"("caf\u00e9 \u00a0")", "string \"caf\xc3\xa9 \\u{a0}\""},
        {"[1,2]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_json_value(json::parse(c.input)), c.description) << c.input;
    }
}

template <class T>
std::string error_of(const Result<T>& result) {
    return result ? "accepted" : result.error();
}

TEST(TypedReaders, AcceptTheirTypeAndNameTheRest) {
    EXPECT_EQ(read_i64(json::parse("-9223372036854775808")), -9223372036854775807 - 1);
    EXPECT_EQ(read_i64(json::parse("9223372036854775807")), 9223372036854775807);
    EXPECT_EQ(read_bool(json::parse("false")), false);
    EXPECT_EQ(read_string(json::parse(R"(" spaced ")")), " spaced ");

    // The enum picks the reader for each case, since the three readers return different Result
    // types and cannot sit in one table of functions.
    enum class Reader { I64, Bool, String };
    struct Case {
        Reader reader;
        const char* input;
        const char* error;
    };
    // None of the readers converts between kinds: the boolean reader refuses both 1 and "true".
    const std::vector<Case> cases{
        {Reader::I64, R"("5")", R"(invalid type: string "5", expected i64)"},
        {Reader::I64, "5.5", "invalid type: floating point `5.5`, expected i64"},
        {Reader::I64, "9223372036854775808",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {Reader::Bool, "1", "invalid type: integer `1`, expected a boolean"},
        {Reader::Bool, R"("true")", R"(invalid type: string "true", expected a boolean)"},
        {Reader::String, "null", "invalid type: null, expected a string"},
        {Reader::String, R"({"a":1})", "invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        const json value = json::parse(c.input);
        std::string error;
        switch (c.reader) {
            case Reader::I64:
                error = error_of(read_i64(value));
                break;
            case Reader::Bool:
                error = error_of(read_bool(value));
                break;
            case Reader::String:
                error = error_of(read_string(value));
                break;
        }
        EXPECT_EQ(error, c.error) << c.input;
    }
}

}  // namespace
}  // namespace tovira::models
