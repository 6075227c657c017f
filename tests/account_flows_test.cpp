/*
 * Tests the account flows called directly, without the dispatcher: restoring a sign-in at start,
 * login, logout and the update check, each against a local account server. The Flows fixture
 * shares an in-memory keychain between a token store and the test, together with the user state
 * and an emitter that records events under a mutex, so flows running on other threads can emit.
 * The restore cases are parameterised by the replies given to the profile and refresh paths. Each
 * case checks the paths sent, the keychain, the user and the single emitted event. Helpers build
 * reply bodies, and poison leaves a state's lock marked as failed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/account_server.h"
#include "tokens/memory_secret_backend.h"
#include "user/flows.h"
#include "version/update_check.h"

using namespace std::chrono_literals;
using tovira::testing::AccountServer;
using tovira::testing::Reply;
using tovira::tokens::MemorySecretBackend;
using tovira::tokens::Tokens;
using tovira::tokens::TokenStore;
using tovira::user::User;
using tovira::user::UserState;

namespace {

// Records every emitted event under a mutex. events() returns a copy, so a reader gets a snapshot
// while other threads keep emitting.
class RecordingEmitter : public tovira::shell::EventEmitter {
  public:
    void emit(const std::string& event, const nlohmann::json& payload) override {
        std::lock_guard guard(mutex_);
        events_.emplace_back(event, payload);
    }
    std::vector<std::pair<std::string, nlohmann::json>> events() const {
        std::lock_guard guard(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
};

std::string me_reply(const std::string& email) {
    return R"({"success":true,"data":{"userData":{"id":42,"email":")" + email +
           R"(","role":"user","isEmailVerified":true}}})";
}
// A refresh reply carries only a new access token; the stored refresh token is kept alongside it.
std::string refresh_reply(const std::string& access) {
    return R"({"success":true,"data":{"accessToken":")" + access + R"("}})";
}
std::string sign_in_reply(const std::string& access, const std::string& refresh) {
    return R"({"success":true,"data":{"accessToken":")" + access + R"(","refreshToken":")" +
           refresh + R"("}})";
}

// Fields in order: id, email, role, email verified.
const User kUser{"42", "me@example.com", "user", true};

template <class Guarded>
void poison(Guarded& guarded) {
    try {
        auto lock = guarded.lock();
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
}

struct Flows : ::testing::Test {
    std::shared_ptr<MemorySecretBackend> keychain = std::make_shared<MemorySecretBackend>();
    TokenStore tokens{keychain};
    UserState user;
    RecordingEmitter events;

    // Reads one raw keychain item under the service "com.tovira.app", bypassing the token store,
    // so a test can see what was written even when the store would not return it.
    std::optional<std::string> item(const char* account) const {
        auto items = keychain->items();
        auto it = items.find({"com.tovira.app", account});
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
};

// --- start-up restore

enum class Keychain { Unchanged, AccessReplaced, Deleted };

// stored says whether tokens are in the keychain beforehand. me and refresh are the replies served
// in turn on each path. sent lists the paths expected in order. keychain and signed_in give the
// expected end state.
struct RestoreCase {
    const char* name;
    bool stored;
    std::vector<Reply> me;
    std::vector<Reply> refresh;
    std::vector<std::string> sent;
    Keychain keychain;
    bool signed_in;
};

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class Restore : public Flows, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, Outcome) {
    const auto& c = GetParam();
    AccountServer server({{"/users/me", c.me}, {"/users/refresh-token", c.refresh}});
    if (c.stored) {
        ASSERT_TRUE(tokens.store({"old-access", "the-refresh"}));
    }

    std::ostringstream errors;
    tovira::user::restore_sign_in(server.client(), tokens, user, events, errors);

    // The paths requested, in order; with no stored tokens nothing is sent.
    EXPECT_EQ(server.paths(), c.sent);
    switch (c.keychain) {
        case Keychain::Unchanged:
            EXPECT_EQ(tokens.load(),
                      c.stored ? std::optional(Tokens{"old-access", "the-refresh"}) : std::nullopt);
            break;
        case Keychain::AccessReplaced:
            EXPECT_EQ(tokens.load(), (Tokens{"new-access", "the-refresh"}));
            break;
        case Keychain::Deleted:
            EXPECT_TRUE(keychain->items().empty());
            break;
    }
    EXPECT_EQ(*user.get(), c.signed_in ? std::optional(kUser) : std::nullopt);
    // Every outcome, including no tokens and every failure, emits exactly one "auth-state-changed"
    // event with a null payload.
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].first, "auth-state-changed");
    EXPECT_EQ(events.events()[0].second, nullptr);
    EXPECT_EQ(errors.str(), "");

    // Each request carried the token it should have.
    const auto requests = server.requests();
    // The first profile request carries the stored access token. A later one happens only after a
    // refresh, so it carries new-access. Each refresh request sends the stored refresh token in
    // its JSON body.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].path.ends_with("/users/me")) {
            EXPECT_EQ(requests[i].header("authorization"),
                      i == 0 ? "Bearer old-access" : "Bearer new-access");
        } else {
            EXPECT_EQ(requests[i].body, R"({"refreshToken":"the-refresh"})");
        }
    }
}

const Reply kMeOk{200, me_reply("me@example.com")};
const Reply kRefreshOk{200, refresh_reply("new-access")};

// A 404 from the profile triggers a refresh just as a 401 does. Refusals (a 401 on refresh, or a
// 401 on the profile after refresh) delete the tokens. Other failures (500, an undecodable body)
// keep them. RefreshedProfileFails keeps the new access token but signs no one in.
INSTANTIATE_TEST_SUITE_P(
    Account, Restore,
    ::testing::Values(
        RestoreCase{"NoTokens", false, {kMeOk}, {kRefreshOk}, {}, Keychain::Unchanged, false},
        RestoreCase{"ProfileAtOnce", true, {kMeOk}, {}, {"/users/me"}, Keychain::Unchanged, true},
        RestoreCase{"RefreshedThenProfile",
                    true,
                    {{401}, kMeOk},
                    {kRefreshOk},
                    {"/users/me", "/users/refresh-token", "/users/me"},
                    Keychain::AccessReplaced,
                    true},
        RestoreCase{"NotFoundCountsAsUnauthorized",
                    true,
                    {{404}, kMeOk},
                    {kRefreshOk},
                    {"/users/me", "/users/refresh-token", "/users/me"},
                    Keychain::AccessReplaced,
                    true},
        RestoreCase{"RefreshedTokenRefused",
                    true,
                    {{401}, {401}},
                    {kRefreshOk},
                    {"/users/me", "/users/refresh-token", "/users/me"},
                    Keychain::Deleted,
                    false},
        RestoreCase{"RefreshedProfileFails",
                    true,
                    {{401}, {500, "down"}},
                    {kRefreshOk},
                    {"/users/me", "/users/refresh-token", "/users/me"},
                    Keychain::AccessReplaced,
                    false},
        RestoreCase{"RefreshRefused",
                    true,
                    {{401}},
                    {{401}},
                    {"/users/me", "/users/refresh-token"},
                    Keychain::Deleted,
                    false},
        // The refusals are decided without their bodies, which here never end.
        RestoreCase{"RefusalsWhoseBodiesNeverEnd",
                    true,
                    {{401, "", {}, "trickle"}},
                    {{401, "", {}, "trickle"}},
                    {"/users/me", "/users/refresh-token"},
                    Keychain::Deleted,
                    false},
        RestoreCase{"RefreshFails",
                    true,
                    {{401}},
                    {{500}},
                    {"/users/me", "/users/refresh-token"},
                    Keychain::Unchanged,
                    false},
        RestoreCase{"ProfileFails", true, {{500}}, {}, {"/users/me"}, Keychain::Unchanged, false},
        RestoreCase{"ProfileUndecodable",
                    true,
                    {{200, "{}"}},
                    {},
                    {"/users/me"},
                    Keychain::Unchanged,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Flows, RestoreWithoutNetworkKeepsTheTokens) {
    ASSERT_TRUE(tokens.store({"a", "r"}));
    // Points the client at port 1 on the loopback address, where the test expects no server, so
    // every request fails to connect.
    auto offline = tovira::api::ApiClient::create(
        {"https://127.0.0.1:1/api/v1", tovira::testing::TestPki::get().ca_pem()});
    ASSERT_TRUE(offline);
    // Called without an error stream. The tokens survive a network failure and the event is still
    // emitted.
    tovira::user::restore_sign_in(*offline, tokens, user, events);
    EXPECT_EQ(tokens.load(), (Tokens{"a", "r"}));
    EXPECT_EQ(*user.get(), std::nullopt);
    EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(Flows, RestoreGoesOnWhenTheRefreshedTokenCannotBeKept) {
    AccountServer server({{"/users/me", {{401}, kMeOk}}, {"/users/refresh-token", {kRefreshOk}}});
    ASSERT_TRUE(tokens.store({"old-access", "the-refresh"}));
    // Makes writes of the access_token item fail with this text.
    keychain->fail_writes("access_token", "Platform secure storage failure: nope");

    std::ostringstream errors;
    tovira::user::restore_sign_in(server.client(), tokens, user, events, errors);

    // The failed write is reported on the error stream with a trailing newline. Even so, the next
    // profile request uses the new token and the user is signed in, while the keychain keeps the
    // old access token.
    EXPECT_EQ(errors.str(),
              "failed to persist refreshed access token: Platform secure storage failure: nope\n");
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer new-access");
    EXPECT_EQ(item("access_token"), "old-access");
    EXPECT_EQ(*user.get(), kUser);
    EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(Flows, RestoreWithPoisonedUserStillEmits) {
    AccountServer server({{"/users/me", {kMeOk}}});
    ASSERT_TRUE(tokens.store({"a", "r"}));
    // With the user state poisoned, the restore cannot set the user but still emits its event.
    poison(user.guarded());
    tovira::user::restore_sign_in(server.client(), tokens, user, events);
    EXPECT_EQ(events.events().size(), 1u);
}

// A sign-out or sign-in that ends while the restore waits on the server is what the user did
// last; the restore's older answer must not undo it.
TEST_F(Flows, LogoutOrLoginDuringTheRestoreWins) {
    // Runs once ended by a logout and once by a login, rebuilding every state each pass so the
    // first pass leaves nothing behind.
    for (bool by_login : {false, true}) {
        SCOPED_TRACE(by_login ? "login" : "logout");
        keychain = std::make_shared<MemorySecretBackend>();
        tokens = TokenStore(keychain);
        user = UserState();
        RecordingEmitter emitted;
        // The first profile reply is the restore's, delayed by "slow". The second, with "fresh@x",
        // answers the login's profile request.
        AccountServer server(
            {{"/users/me",
              {{200, me_reply("restored@x"), {}, "slow"}, Reply(200, me_reply("fresh@x"))}},
             {"/users/sign-in", {{200, sign_in_reply("a2", "r2")}}}});
        ASSERT_TRUE(tokens.store({"a", "r"}));
        const auto client = server.client();

        // The restore runs on its own thread. The loop waits until its profile request has reached
        // the server before the login or logout happens.
        std::thread restore([&] { tovira::user::restore_sign_in(client, tokens, user, emitted); });
        while (server.requests().empty()) std::this_thread::sleep_for(10ms);
        if (by_login) {
            auto signed_in = tovira::user::login(client, tokens, user, "fresh@x", "pw");
            ASSERT_TRUE(signed_in) << signed_in.error();
        } else {
            ASSERT_TRUE(tovira::user::logout(tokens, user));
        }
        // After the join, the user reflects the login or logout, not the restore's "restored@x".
        // The restore still emits its one event.
        restore.join();

        const auto now = *user.get();
        if (by_login) {
            ASSERT_TRUE(now);
            EXPECT_EQ(now->email, "fresh@x");
        } else {
            EXPECT_EQ(now, std::nullopt);
        }
        EXPECT_EQ(emitted.events().size(), 1u);
    }
}

// --- login and logout

TEST_F(Flows, LoginStoresTokensAndUserReplacingAnEarlierSignIn) {
    AccountServer server(
        {{"/users/sign-in", {{200, sign_in_reply("a2", "r2")}}}, {"/users/me", {kMeOk}}});
    ASSERT_TRUE(tokens.store({"a1", "r1"}));
    ASSERT_TRUE(user.set(User{"1", "earlier@x", "user", false}));

    // The email has surrounding spaces and a capital letter, and the request body shows it is sent
    // unchanged.
    auto signed_in = tovira::user::login(server.client(), tokens, user, " Me@x ", "pw");

    ASSERT_TRUE(signed_in) << signed_in.error();
    EXPECT_EQ(*signed_in, kUser);
    EXPECT_EQ(*user.get(), kUser);
    EXPECT_EQ(tokens.load(), (Tokens{"a2", "r2"}));
    EXPECT_EQ(server.requests().at(0).body, R"({"email":" Me@x ","password":"pw"})");
    // The profile request uses the access token that the sign-in just returned.
    EXPECT_EQ(server.requests().at(1).header("authorization"), "Bearer a2");
    EXPECT_TRUE(events.events().empty());
}

// new_tokens_stored says whether the sign-in succeeded, so that its tokens replaced the earlier
// ones before the profile step failed.
struct LoginFailure {
    const char* name;
    std::vector<Reply> sign_in;
    std::vector<Reply> me;
    std::string text;
    bool new_tokens_stored;
};

void PrintTo(const LoginFailure& c, std::ostream* os) { *os << c.name; }

class LoginFails : public Flows, public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(LoginFails, RepliesWithTheErrorText) {
    const auto& c = GetParam();
    AccountServer server({{"/users/sign-in", c.sign_in}, {"/users/me", c.me}});
    ASSERT_TRUE(tokens.store({"a1", "r1"}));
    const User earlier{"1", "earlier@x", "user", false};
    ASSERT_TRUE(user.set(earlier));

    auto signed_in = tovira::user::login(server.client(), tokens, user, "e", "wrong");

    ASSERT_FALSE(signed_in);
    EXPECT_EQ(signed_in.error(), c.text);
    EXPECT_EQ(*user.get(), earlier);
    // The earlier user is never overwritten by a failed login, but tokens from a successful
    // sign-in stay even when the profile step fails.
    EXPECT_EQ(tokens.load(), (c.new_tokens_stored ? Tokens{"a2", "r2"} : Tokens{"a1", "r1"}));
}

// A server failure gives SERVER_ERROR_ plus the status, followed by the body's message or the raw
// body, newline included. A 404 profile gives UNAUTHORIZED. A sign-in body that cannot be parsed,
// or that has no data, gives DECODE_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Account, LoginFails,
    ::testing::Values(
        LoginFailure{"WrongPassword",
                     {{401, R"({"success":false,"message":"Invalid credentials"})"}},
                     {kMeOk},
                     "SERVER_ERROR_401: Invalid credentials",
                     false},
        LoginFailure{"SignInUndecodable",
                     {{200, "<html>"}},
                     {kMeOk},
                     "DECODE_ERROR: error decoding response body",
                     false},
        LoginFailure{"SignInWithoutData",
                     {{200, R"({"success":true})"}},
                     {kMeOk},
                     "DECODE_ERROR: missing data",
                     false},
        LoginFailure{
            "ProfileRefused", {{200, sign_in_reply("a2", "r2")}}, {{404}}, "UNAUTHORIZED", true},
        LoginFailure{"ProfileFails",
                     {{200, sign_in_reply("a2", "r2")}},
                     {{502, "bad\ngateway"}},
                     "SERVER_ERROR_502: bad\ngateway",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// The sign-in and the profile request after it go over one kept-alive connection.
TEST_F(Flows, LoginOpensOneConnection) {
    AccountServer server({{"/users/sign-in", {{200, sign_in_reply("a", "r")}}},
                          {"/users/me", {{200, me_reply("me@example.com")}}}});
    ASSERT_TRUE(tovira::user::login(server.client(), tokens, user, "me@example.com", "pw"));
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/users/sign-in", "/users/me"}));
    // The server counts one accepted connection for both requests.
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(Flows, LoginWithoutNetwork) {
    auto offline = tovira::api::ApiClient::create(
        {"https://127.0.0.1:1/api/v1", tovira::testing::TestPki::get().ca_pem()});
    ASSERT_TRUE(offline);
    // A connection failure gives just "NETWORK_ERROR" and leaves the keychain empty.
    EXPECT_EQ(tovira::user::login(*offline, tokens, user, "e", "p").error(), "NETWORK_ERROR");
    EXPECT_TRUE(keychain->items().empty());
}

TEST_F(Flows, LoginKeychainFailureStopsBeforeTheProfile) {
    AccountServer server(
        {{"/users/sign-in", {{200, sign_in_reply("a2", "r2")}}}, {"/users/me", {kMeOk}}});
    // Writes of refresh_token fail. access_token was written first and stays, the profile is never
    // requested, and no user is set.
    keychain->fail_writes("refresh_token", "Couldn't access platform secure storage: locked");
    EXPECT_EQ(tovira::user::login(server.client(), tokens, user, "e", "p").error(),
              "KEYRING_ERROR: Couldn't access platform secure storage: locked");
    EXPECT_EQ(server.paths(), std::vector<std::string>{"/users/sign-in"});
    EXPECT_EQ(item("access_token"), "a2");
    EXPECT_EQ(*user.get(), std::nullopt);
}

// The login fails on a 503 profile but leaves its tokens stored, so the next restore finds them
// and signs in with the second profile reply.
TEST_F(Flows, LoginWhoseProfileFailedIsRestoredAtTheNextStart) {
    AccountServer server(
        {{"/users/sign-in", {{200, sign_in_reply("a2", "r2")}}}, {"/users/me", {{503}, kMeOk}}});
    ASSERT_FALSE(tovira::user::login(server.client(), tokens, user, "e", "p"));
    tovira::user::restore_sign_in(server.client(), tokens, user, events);
    EXPECT_EQ(*user.get(), kUser);
}

TEST_F(Flows, LoginWithPoisonedUserKeepsTheTokens) {
    AccountServer server(
        {{"/users/sign-in", {{200, sign_in_reply("a2", "r2")}}}, {"/users/me", {kMeOk}}});
    // With the user state poisoned, login reports the poison text, yet the new tokens are already
    // stored.
    poison(user.guarded());
    EXPECT_EQ(tovira::user::login(server.client(), tokens, user, "e", "p").error(),
              "poisoned lock: another task failed inside");
    EXPECT_EQ(tokens.load(), (Tokens{"a2", "r2"}));
}

// Logout is repeatable. A second call also succeeds, and neither call emits an event.
TEST_F(Flows, LogoutTwice) {
    ASSERT_TRUE(tokens.store({"a", "r"}));
    ASSERT_TRUE(user.set(kUser));
    EXPECT_TRUE(tovira::user::logout(tokens, user));
    EXPECT_TRUE(tovira::user::logout(tokens, user));
    EXPECT_TRUE(keychain->items().empty());
    EXPECT_EQ(*user.get(), std::nullopt);
    EXPECT_TRUE(events.events().empty());
}

TEST_F(Flows, LogoutWithPoisonedUserStillDeletesTheTokens) {
    ASSERT_TRUE(tokens.store({"a", "r"}));
    poison(user.guarded());
    // The tokens are deleted even though the poisoned user state makes logout report an error.
    EXPECT_EQ(tovira::user::logout(tokens, user).error(),
              "poisoned lock: another task failed inside");
    EXPECT_TRUE(keychain->items().empty());
}

// --- update check

struct UpdateCase {
    // body is the /app-configs reply. announced says whether the version is stored and an event is
    // emitted.
    std::string body;
    bool announced;
};

TEST(UpdateCheck, StoresThenAnnouncesOnlyANewerVersionAskedFor) {
    const auto configs = [](const std::string& version, bool notify) {
        return R"({"success":true,"data":{"latestVersion":")" + version +
               R"(","showNotification":)" + (notify ? "true" : "false") + "}}";
    };
    // These cases place the built-in version at 0.3.2. Only a higher version with showNotification
    // true is stored and announced; a leading v and a pre-release suffix are accepted. A lower,
    // equal or empty version, null data and invalid JSON change nothing.
    const UpdateCase cases[] = {
        {configs("v0.4.0-beta", true), true},
        {configs("0.3.10", true), true},
        {configs("9.9.9", false), false},
        {configs("0.3.2", true), false},
        {configs("0.3.2-rc1", true), false},
        {configs("0.3.1", true), false},
        {configs("", true), false},
        {R"({"success":true,"data":null})", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        AccountServer server({{"/app-configs", {{200, c.body}}}});
        tovira::version::UpdateState state;
        RecordingEmitter events;
        tovira::version::check_for_update(server.client(), state, events);
        if (!c.announced) {
            EXPECT_EQ(*state.get(), std::nullopt);
            EXPECT_TRUE(events.events().empty());
            continue;
        }
        const auto stored = *state.get();
        ASSERT_TRUE(stored);
        ASSERT_EQ(events.events().size(), 1u);
        EXPECT_EQ(events.events()[0].first, "update-available");
        // The payload carries the server's text unchanged.
        EXPECT_EQ(events.events()[0].second, nlohmann::json::parse(c.body)["data"]);
        EXPECT_EQ(*state.get(), stored) << "reading changes nothing";
    }
}

TEST(UpdateCheck, ServerFailureAndPoisonedState) {
    AccountServer failing({{"/app-configs", {{500, "x"}}}});
    tovira::version::UpdateState state;
    RecordingEmitter events;
    tovira::version::check_for_update(failing.client(), state, events);
    EXPECT_EQ(*state.get(), std::nullopt);
    EXPECT_TRUE(events.events().empty());

    AccountServer newer(
        {{"/app-configs",
          {{200,
            R"({"success":true,"data":{"latestVersion":"1.0.0","showNotification":true}})"}}}});
    // The newer version cannot be stored into the poisoned state, yet the event is still emitted.
    poison(state.guarded());
    tovira::version::check_for_update(newer.client(), state, events);
    EXPECT_EQ(events.events().size(), 1u);
}

}  // namespace
