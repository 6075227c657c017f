/*
 * Tests the readers that turn reply bodies into envelope records, and the page text each error
 * kind shows. read_me_envelope runs over a table of bodies where only success or failure is
 * checked: known names must appear once with the right type; unknown names are skipped at any
 * depth but must still be well-formed; kept values have a depth limit; whitespace may surround the
 * JSON but no other text; and an array form gives the fields in order with fixed lengths. Further
 * tests check the values read, the other three envelope readers, parse_message and to_page_text.
 */
#include <gtest/gtest.h>

#include "api/api_error.h"
#include "api/records.h"

using namespace tovira::api;

namespace {

// One body and whether read_me_envelope must accept it; the name becomes the test name suffix.
struct ReadCase {
    const char* name;
    std::string body;
    bool reads;
};

// Profile replies: the deepest record, so every rule is seen at two levels.
class MeEnvelope : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MeEnvelope, ReadsOrFails) {
    // Only whether a record came back is compared, not its contents.
    EXPECT_EQ(read_me_envelope(GetParam().body).has_value(), GetParam().reads);
}

// The smallest userData that reads: a numeric id, an email and a role.
const std::string kUser = R"({"id":1,"email":"e","role":"r"})";

// For example depth 3 gives "[[[0]]]"; with inner "1," it gives "[[[1,]]]", which is malformed
// only at the innermost level.
std::string nested(std::size_t depth, const std::string& inner = "0") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Among the rows: success must be a boolean but may be false; message may be a string or null;
// data may be null; a repeated known name fails even when both values are equal, while repeated
// unknown names are allowed; escapes in names are decoded before matching; id is required but may
// be any JSON value, including null and an object; isEmailVerified may be absent but not null; the
// array form holds exactly three items, with userData three or four long.
INSTANTIATE_TEST_SUITE_P(
    Records, MeEnvelope,
    ::testing::Values(
        ReadCase{"Plain", R"({"success":true,"data":{"userData":)" + kUser + "}}", true},
        ReadCase{"MessageNull", R"({"success":true,"message":null,"data":null})", true},
        ReadCase{"MessageNumber", R"({"success":true,"message":1,"data":null})", false},
        ReadCase{"NoSuccess", R"({"data":null})", false},
        ReadCase{"SuccessAsString", R"({"success":"true"})", false},
        ReadCase{"SuccessFalse", R"({"success":false,"data":{"userData":)" + kUser + "}}", true},
        ReadCase{"DataTwiceEqual", R"({"success":true,"data":null,"data":null})", false},
        ReadCase{"SuccessTwice", R"({"success":true,"success":true})", false},
        ReadCase{"UnknownEverywhere",
                 R"({"ts":[1,{"a":{}}],"success":true,"ts":2,"data":{"x":null,"userData":)"
                 R"({"id":1,"nick":"n","email":"e","role":"r","nick":"m"}}})",
                 true},
        ReadCase{"UnknownMustBeWellFormed", R"({"success":true,"ts":[1,}"})", false},
        ReadCase{"UnknownNestedDeeplyMustBeWellFormed",
                 R"({"success":true,"ts":)" + nested(10'000, "1,") + "}", false},
        // Skipped values are not kept, so they may nest as deep as they like.
        ReadCase{"UnknownNestedDeeply",
                 R"({"success":true,"ts":)" + nested(10'000) + R"(,"data":{"x":)" + nested(10'000) +
                     R"(,"userData":)" + kUser + "}}",
                 true},
        ReadCase{"KnownNameInsideUnknownIsUnknown",
                 R"({"success":true,"x":{"data":1,"success":"no"},"data":null})", true},
        ReadCase{"IdNestedDeeply",
                 R"({"success":true,"data":{"userData":{"id":)" + nested(100) +
                     R"(,"email":"e","role":"r"}}})",
                 true},
        // A kept value deeper than any real reply is refused rather than risk the stack.
        ReadCase{"IdNestedTooDeeply",
                 R"({"success":true,"data":{"userData":{"id":)" + nested(10'000) +
                     R"(,"email":"e","role":"r"}}})",
                 false},
        ReadCase{"EmailObject",
                 R"({"success":true,"data":{"userData":{"id":1,"email":{"a":"e"},"role":"r"}}})",
                 false},
        ReadCase{"EscapedKnownName", R"({"success":true,"d\u0061ta":{"userData":)" + kUser + "}}",
                 true},
        ReadCase{"EscapedKnownNameRepeats", R"({"success":true,"data":null,"d\u0061ta":null})",
                 false},
        ReadCase{"UserDataNull", R"({"success":true,"data":{"userData":null}})", false},
        ReadCase{"UserDataMissing", R"({"success":true,"data":{}})", false},
        ReadCase{"IdNull",
                 R"({"success":true,"data":{"userData":{"id":null,"email":"e","role":"r"}}})",
                 true},
        ReadCase{"IdMissing", R"({"success":true,"data":{"userData":{"email":"e","role":"r"}}})",
                 false},
        ReadCase{"IdObject",
                 R"({"success":true,"data":{"userData":{"id":{"b":1},"email":"e","role":"r"}}})",
                 true},
        ReadCase{"VerifiedNull",
                 R"({"success":true,"data":{"userData":{"id":1,"email":"e","role":"r",)"
                 R"("isEmailVerified":null}}})",
                 false},
        ReadCase{"EmailNumber",
                 R"({"success":true,"data":{"userData":{"id":1,"email":2,"role":"r"}}})", false},
        ReadCase{"TrailingText", R"({"success":true} x)", false},
        ReadCase{"TrailingLineBreak", "{\"success\":true}\r\n", true},
        ReadCase{"LeadingWhiteSpace", " \t\n{\"success\":true}", true},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"success\":true}", false},
        ReadCase{"Empty", "", false}, ReadCase{"TopLevelString", R"("success")", false},
        ReadCase{"ArrayEnvelope", R"([true,null,{"userData":[1,"e","r"]}])", true},
        ReadCase{"ArrayEnvelopeTooShort", R"([true])", false},
        ReadCase{"ArrayEnvelopeTooLong", R"([true,null,null,null])", false},
        ReadCase{"ArrayUserWithFlag", R"([true,"m",{"userData":[1,"e","r",true]}])", true},
        ReadCase{"ArrayUserTooShort", R"([true,null,{"userData":[1,"e"]}])", false},
        ReadCase{"ArrayUserTooLong", R"([true,null,{"userData":[1,"e","r",true,5]}])", false},
        ReadCase{"ArrayMeDataTooLong", R"([true,null,[[1,"e","r"],2]])", false},
        ReadCase{"InvalidUtf8InString", "{\"success\":true,\"message\":\"\xFF\"}", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Records, ProfileFieldsAndDefaults) {
    // The id is an object with its keys in one order, compared below against the same object
    // written in the other order.
    auto read = read_me_envelope(
        R"({"success":true,"data":{"userData":{"id":{"b":1,"a":[true]},"email":"é\n",)"
        R"("role":""}}})");
    ASSERT_TRUE(read && read->data);
    const auto& user = read->data->userData;
    // Compared as parsed JSON, so the order of object keys does not matter.
    EXPECT_EQ(user.id, nlohmann::json::parse(R"({"a":[true],"b":1})"));
    EXPECT_EQ(user.email, "é\n");
    EXPECT_EQ(user.role, "");
    // An absent isEmailVerified reads as false, and an absent message as an empty optional.
    EXPECT_FALSE(user.isEmailVerified);
    EXPECT_FALSE(read->message);
}

TEST(Records, OtherPayloads) {
    auto sign_in = read_sign_in_envelope(
        R"({"success":true,"message":"hi","data":{"refreshToken":"r","accessToken":"a"}})");
    ASSERT_TRUE(sign_in && sign_in->data);
    EXPECT_EQ(sign_in->message, "hi");
    EXPECT_EQ(sign_in->data->accessToken, "a");
    EXPECT_EQ(sign_in->data->refreshToken, "r");

    // In the array form the sign-in data lists the access token first and the refresh token
    // second.
    auto sign_in_array = read_sign_in_envelope(R"([true,null,["a","r"]])");
    ASSERT_TRUE(sign_in_array && sign_in_array->data);
    EXPECT_EQ(sign_in_array->data->refreshToken, "r");

    // A name that differs only in letter case is unknown, so the required one is missing.
    EXPECT_FALSE(read_refresh_envelope(R"({"success":true,"data":{"AccessToken":"a"}})"));
    // An empty access token is still a string, so it reads.
    auto refresh = read_refresh_envelope(R"({"success":true,"data":{"accessToken":""}})");
    ASSERT_TRUE(refresh && refresh->data);
    EXPECT_EQ(refresh->data->accessToken, "");

    auto configs = read_app_configs_envelope(
        R"({"success":true,"data":{"latestVersion":"v1.0.0","showNotification":true}})");
    ASSERT_TRUE(configs && configs->data);
    EXPECT_EQ(configs->data->latestVersion, "v1.0.0");
    EXPECT_TRUE(configs->data->showNotification);
    // showNotification is required, and the string "true" does not count as a boolean.
    EXPECT_FALSE(read_app_configs_envelope(R"({"success":true,"data":{"latestVersion":"1"}})"));
    EXPECT_FALSE(read_app_configs_envelope(
        R"({"success":true,"data":{"latestVersion":"1","showNotification":"true"}})"));
}

TEST(Records, ParseMessage) {
    // Only a top-level string "message" is taken; null, a nested message, an array, trailing text,
    // an empty body and a leading byte order mark all give nothing, and deep unknown values are
    // skipped as long as they are well-formed.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"message":"a\"b"})", "a\"b"},
        {R"(  {"message":""}  )", ""},
        {R"({"message":null})", std::nullopt},
        {R"({"error":{"message":"x"}})", std::nullopt},
        {R"(["message"])", std::nullopt},
        {R"({"message":"x"} trailing)", std::nullopt},
        {"", std::nullopt},
        {"\xEF\xBB\xBF{\"message\":\"x\"}", std::nullopt},
        {R"({"message":["x"]})", std::nullopt},
        // A name given twice counts by its last value.
        {R"({"message":"a","message":"b"})", "b"},
        {R"({"message":"a","message":{"m":"c"}})", std::nullopt},
        {R"({"message":{"message":"c"},"message":"b"})", "b"},
        {R"({"x":)" + nested(10'000) + R"(,"message":"deep"})", "deep"},
        {R"({"x":)" + nested(10'000, "1,") + R"(,"message":"deep"})", std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        EXPECT_EQ(parse_message(body), expected) << body;
    }
}

TEST(ApiError, PageTexts) {
    const std::pair<ApiError, std::string> cases[] = {
        {ApiError::network(), "NETWORK_ERROR"},
        {ApiError::unauthorized(), "UNAUTHORIZED"},
        {ApiError::server(500, ""), "SERVER_ERROR_500: "},
        {ApiError::server(418, "a\nb"), "SERVER_ERROR_418: a\nb"},
        {ApiError::decode("missing data"), "DECODE_ERROR: missing data"},
    };
    // A server error always shows its status and a colon, even with an empty message, and the
    // message follows unchanged, line breaks included.
    for (const auto& [error, text] : cases) EXPECT_EQ(to_page_text(error), text);
}

}  // namespace
