/*
 * Checks the value-level helpers behind the account flows: version parsing and comparison against
 * the built-in version, rendering a JSON user id as text, key order in the written JSON forms, the
 * shared and guarded user and update states, and lossy UTF-8 decoding. Most tests are tables of
 * inputs and expected outputs checked in a loop that prints the input on failure.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/utf8.h"
#include "user/flows.h"
#include "user/user.h"
#include "version/app_configs.h"
#include "version/update_check.h"

using tovira::version::Triple;

namespace {

TEST(Version, Parse) {
    // Parsing trims white space, Unicode spaces included, and cuts the text at the first '-' or
    // '+', which is why "-1.2.3" gives all zeros. It then drops leading lowercase v's and reads up
    // to three dot-separated parts. A part that isn't a plain number, is missing, or exceeds the
    // largest unsigned 64-bit value becomes 0.
    const std::pair<std::string, Triple> cases[] = {
        {"1.2.3", {1, 2, 3}},
        {" v1.2.3 ", {1, 2, 3}},
        {"\xE3\x80\x80\tv1.2.3\xC2\xA0\n", {1, 2, 3}},  // Unicode white space at both ends
        {"vv1.2.3", {1, 2, 3}},
        {"V1.2.3", {0, 2, 3}},
        {"v 1.2.3", {0, 2, 3}},
        {"v1.2", {1, 2, 0}},
        {"1.2.3-beta", {1, 2, 3}},
        {"1.2.3+build.7", {1, 2, 3}},
        {"1.2+b-c", {1, 2, 0}},
        {"1..3", {1, 0, 3}},
        {"1.2.3.4", {1, 2, 3}},
        {"01.002.0003", {1, 2, 3}},
        {"1.2.x", {1, 2, 0}},
        {"a.b.c", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"-1.2.3", {0, 0, 0}},
        {"1. 2.3", {1, 0, 3}},
        {"18446744073709551616.1.1", {0, 1, 1}},
        {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0}},
    };
    for (const auto& [text, triple] : cases) {
        const Triple got = tovira::version::parse(text);
        EXPECT_EQ(got, triple) << '"' << text << "\" gave " << got.major << '.' << got.minor << '.'
                               << got.patch;
    }
}

TEST(Version, NewerThanBuiltIn) {
    // An equal version is not newer, even with a pre-release or build suffix or a fourth part;
    // 0.3.10 beats 0.3.2 numerically, not as text.
    const std::pair<std::string, bool> cases[] = {
        {"0.3.2", false}, {"0.3.2-rc1", false}, {"0.3.2+5", false}, {"0.3.10", true},
        {"0.4", true},    {"1.0.0-beta", true}, {"0.3.1", false},   {"abc", false},
        {"", false},      {"v0.3.3", true},     {"0.2.99", false},  {"0.3.2.1", false},
    };
    for (const auto& [latest, newer] : cases) {
        EXPECT_EQ(tovira::version::is_newer(latest), newer) << latest;
    }
}

TEST(User, IdToText) {
    // Strings lose their quotes, and integers keep their digits. Floats print in their shortest
    // round-trip form, plain when the decimal exponent is from -4 to 14 (1e14 gives
    // 100000000000000.0) and in exponent form otherwise (2e15, 1.234e-5). Object keys come out
    // sorted by bytes, so "Z" precedes "a" and "é" is last.
    const std::pair<std::string, std::string> cases[] = {
        {"42", "42"},
        {R"("42")", "42"},
        {R"("")", ""},
        {"-7", "-7"},
        {"18446744073709551615", "18446744073709551615"},
        {"42.5", "42.5"},
        {"1.0", "1.0"},
        {"-0.0", "-0.0"},
        {"0.0001", "0.0001"},
        {"1e20", "1e20"},
        {"1E+20", "1e20"},
        {"1e-5", "1e-5"},
        {"-2.5e-7", "-2.5e-7"},
        {"1.5e300", "1.5e300"},
        {"4.9e-324", "5e-324"},
        {"100000000000000000000000", "1e23"},
        {"123456789012345.6", "123456789012345.6"},
        {"1234567890123456.7", "1.2345678901234568e15"},
        {"2e15", "2e15"},
        {"1e14", "100000000000000.0"},
        {"0.001234", "0.001234"},
        {"0.00001234", "1.234e-5"},
        {R"([1e20, {"a": 1e-5, "b": 0.1}])", R"([1e20,{"a":1e-5,"b":0.1}])"},
        {"null", "null"},
        {"true", "true"},
        {R"([1, "a", {"z": 1, "y": null}])", R"([1,"a",{"y":null,"z":1}])"},
        {R"({"b": 1, "a": 2, "é": 3, "Z": 4})", R"({"Z":4,"a":2,"b":1,"é":3})"},
    };
    for (const auto& [json, text] : cases) {
        EXPECT_EQ(tovira::user::id_to_text(nlohmann::json::parse(json)), text) << json;
    }
}

TEST(User, JsonFormsKeepKeyOrder) {
    // Both written forms keep their declared field order instead of sorting the keys.
    const tovira::user::User user{"1", "e@x", "admin", true};
    EXPECT_EQ(tovira::user::write_user_json(user).dump(),
              R"({"id":"1","email":"e@x","role":"admin","isEmailVerified":true})");
    EXPECT_EQ(tovira::version::write_app_configs_json({"v1.0.0-rc", false}).dump(),
              R"({"latestVersion":"v1.0.0-rc","showNotification":false})");
}

// A copy shares the original's value, so a set through one is seen through the other.
TEST(UserState, CopiesShareOneValue) {
    tovira::user::UserState state;
    const auto copy = state;
    EXPECT_EQ(*copy.get(), std::nullopt);
    ASSERT_TRUE(state.set(tovira::user::User{"1", "e", "r", false}));
    EXPECT_EQ(copy.get()->value().email, "e");
}

// writes() takes a mark of the writes made so far. set_unless_written_since writes only if no set
// has happened after that mark and returns whether it wrote, which lets a slow restore lose to a
// later login or logout.
TEST(UserState, RestoreWriteLosesToALaterLoginOrLogout) {
    tovira::user::UserState state;
    const auto before = *state.writes();
    ASSERT_TRUE(state.set(tovira::user::User{"1", "login", "r", false}));
    EXPECT_EQ(state.set_unless_written_since(std::nullopt, before), false);
    EXPECT_EQ(state.get()->value().email, "login");
    const auto now = *state.writes();
    EXPECT_EQ(state.set_unless_written_since(std::nullopt, now), true);
    EXPECT_EQ(*state.get(), std::nullopt);
}

template <class Guarded>
void poison(Guarded& guarded) {
    try {
        auto lock = guarded.lock();
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
}

// Once poisoned, both reads and writes of either state fail with the same text.
TEST(States, PoisonedLockFailsEveryAccess) {
    const std::string poisoned = "poisoned lock: another task failed inside";
    tovira::user::UserState user;
    poison(user.guarded());
    EXPECT_EQ(user.get().error(), poisoned);
    EXPECT_EQ(user.set(std::nullopt).error(), poisoned);

    tovira::version::UpdateState update;
    poison(update.guarded());
    EXPECT_EQ(update.get().error(), poisoned);
    EXPECT_EQ(update.set({"1", true}).error(), poisoned);
}

TEST(Utf8, LossyDecoding) {
    // Each invalid stretch becomes one replacement sequence, so a cut multi-byte sequence yields a
    // single mark. Encoded surrogates and overlong forms give one mark per byte, and valid
    // multi-byte text passes through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"plain é", "plain é"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"a\xC3", "a\xEF\xBF\xBD"},
        {"\xE2\x82(", "\xEF\xBF\xBD("},  // a cut three-byte sequence is one mark
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // no surrogates
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(tovira::utf8::to_valid_lossy(in), out);
        // validate's result tests false exactly when the lossy decoding leaves the input
        // unchanged, and true only for invalid input.
        EXPECT_EQ(!tovira::utf8::validate(in), in == out);
    }
}

}  // namespace
