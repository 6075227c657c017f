/*
 * Exercises the account commands the way the pages reach them: through the command dispatcher,
 * with a local account server answering the sign-in and profile requests. The fixture puts a
 * runtime, the user state, the server's client, a token store over an in-memory keychain and the
 * update state into one registry, and manage must run before any dispatch. start dispatches a
 * command and turns its reply callback into a future that also records which thread replied; call
 * waits on that future. The tests check reply and rejection texts, that bad arguments send no
 * request, and that slow or held sign-ins block neither other commands nor reminders.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/runtime.h"
#include "commands/dispatch.h"
#include "shell/notifier.h"
#include "support/account_server.h"
#include "tokens/memory_secret_backend.h"
#include "tokens/token_store.h"
#include "user/user.h"
#include "version/app_configs.h"

using namespace std::chrono_literals;
using tovira::testing::AccountServer;
using tovira::testing::Reply;

namespace {

// Sign-in reply carrying both tokens. Login then asks for the profile, which kMeOk answers with
// the numeric id 42.
const std::string kSignInOk = R"({"success":true,"data":{"accessToken":"a","refreshToken":"r"}})";
const std::string kMeOk =
    R"({"success":true,"data":{"userData":{"id":42,"email":"e@x","role":"user"}}})";
// The user as the commands reply with it. The numeric id 42 comes back as the text "42", and
// isEmailVerified, absent from kMeOk, appears as false.
const std::string kUserJson = R"({"id":"42","email":"e@x","role":"user","isEmailVerified":false})";

// The account commands as the pages reach them: through the dispatcher, answered from a
// runtime worker.
struct AccountCommands : ::testing::Test {
    // Held by shared pointer so the test can still inspect the stored items after the token store
    // over it is moved into the registry.
    std::shared_ptr<tovira::tokens::MemorySecretBackend> keychain =
        std::make_shared<tovira::tokens::MemorySecretBackend>();
    tovira::user::UserState user;
    tovira::shell::StateRegistry states;

    // Registers each state the commands look up. workers sets the runtime's thread count, which
    // the hanging-request test lowers to 1.
    void manage(const AccountServer& server, std::size_t workers = 2) {
        ASSERT_TRUE(states.manage(tovira::app::Runtime(workers)));
        ASSERT_TRUE(states.manage(user));
        ASSERT_TRUE(states.manage(server.client()));
        ASSERT_TRUE(states.manage(tovira::tokens::TokenStore(keychain)));
        ASSERT_TRUE(states.manage(tovira::version::UpdateState()));
    }

    struct Answer {
        std::string text;  // the reply, or "rejected: " and the rejection
        std::thread::id thread;
    };

    // Dispatches and returns the pending answer; dispatch itself must return at once.
    std::future<Answer> start(std::string_view command, const nlohmann::json& args) {
        // The promise is shared with the callback, so it stays alive after start returns even when
        // the reply comes later on another thread.
        auto answer = std::make_shared<std::promise<Answer>>();
        auto future = answer->get_future();
        // The return value only says whether the command was recognised; the reply itself arrives
        // through the callback.
        const bool handled = tovira::commands::dispatch_command(
            states, command, args, [answer](tovira::Result<std::string> reply) {
                // A failed Result becomes "rejected: " plus its error, so each test compares a
                // single string whichever way the command ended.
                answer->set_value(
                    {reply ? *reply : "rejected: " + reply.error(), std::this_thread::get_id()});
            });
        EXPECT_TRUE(handled);
        return future;
    }

    std::string call(std::string_view command, const nlohmann::json& args) {
        auto future = start(command, args);
        // Gives up after 20 seconds with "no answer", so a command that never replies fails the
        // test instead of hanging it.
        if (future.wait_for(20s) != std::future_status::ready) return "no answer";
        const Answer answer = future.get();
        // Only login and logout are required to answer from another thread; other commands such as
        // get_user_data may reply on the calling thread.
        if (command == "login" || command == "logout") {
            EXPECT_NE(answer.thread, std::this_thread::get_id()) << command;
        }
        return answer.text;
    }
};

TEST_F(AccountCommands, LoginRepliesWithTheUserAndLogoutWithNull) {
    AccountServer server({{"/users/sign-in", {{200, kSignInOk}}}, {"/users/me", {{200, kMeOk}}}});
    manage(server);

    // The unknown "extra" key is ignored. After a login the keychain holds two items, the access
    // and the refresh token.
    EXPECT_EQ(call("login", {{"email", "e@x"}, {"password", "pw"}, {"extra", 1}}), kUserJson);
    EXPECT_EQ(call("get_user_data", nlohmann::json::object()), kUserJson);
    EXPECT_EQ(keychain->items().size(), 2u);

    EXPECT_EQ(call("logout", nlohmann::json::object()), "null");
    // A second logout, with nothing left signed in, still replies null.
    EXPECT_EQ(call("logout", nlohmann::json::object()), "null");
    EXPECT_EQ(*user.get(), std::nullopt);
    EXPECT_TRUE(keychain->items().empty());
}

TEST_F(AccountCommands, LoginFailureRejectsWithItsText) {
    AccountServer server({{"/users/sign-in", {{401, R"({"message":"Invalid credentials"})"}}}});
    manage(server);
    // The message from the 401 body follows the SERVER_ERROR_401 code.
    EXPECT_EQ(call("login", {{"email", "e@x"}, {"password", "bad"}}),
              "rejected: SERVER_ERROR_401: Invalid credentials");
}

TEST_F(AccountCommands, BadArgumentsRejectBeforeAnyRequest) {
    AccountServer server({{"/users/sign-in", {{200, kSignInOk}}}, {"/users/me", {{200, kMeOk}}}});
    manage(server);
    // Only the first failing key is reported, email before password. An array is not read by
    // position: it counts as missing email.
    const std::pair<nlohmann::json, std::string> cases[] = {
        {{{"password", "pw"}},
         "invalid args `email` for command `login`: command login missing required key email"},
        {{{"email", "e@x"}},
         "invalid args `password` for command `login`: command login missing required key "
         "password"},
        {{{"email", nullptr}, {"password", 5}},
         "invalid args `email` for command `login`: invalid type: null, expected a string"},
        {nlohmann::json::array({"e@x", "pw"}),
         "invalid args `email` for command `login`: command login missing required key email"},
    };
    for (const auto& [args, text] : cases) {
        EXPECT_EQ(call("login", args), "rejected: " + text) << args.dump();
    }
    // Every rejection happens before the client sends anything, so the server sees no request and
    // nothing is stored.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(*user.get(), std::nullopt);
    EXPECT_TRUE(keychain->items().empty());
}

TEST_F(AccountCommands, OtherCommandsAnswerWhileALoginWaits) {
    AccountServer server(
        {{"/users/sign-in", {{200, kSignInOk, {}, "slow"}}}, {"/users/me", {{200, kMeOk}}}});
    manage(server);
    auto login = start("login", {{"email", "e@x"}, {"password", "pw"}});
    while (server.requests().empty()) std::this_thread::sleep_for(10ms);

    // A zero wait only checks that the login is still pending, without blocking.
    EXPECT_EQ(login.wait_for(0s), std::future_status::timeout);
    std::string during;
    // get_user_data replies before dispatch returns, so during is already set on the next line; it
    // is "null" because the login has not finished.
    ASSERT_TRUE(tovira::commands::dispatch_command(
        states, "get_user_data", nlohmann::json::object(),
        [&](tovira::Result<std::string> reply) { during = reply.value_or("rejected"); }));
    EXPECT_EQ(during, "null");

    ASSERT_EQ(login.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(login.get().text, kUserJson);
}

// Sign-ins that hang on the server outnumber the runtime's workers, yet a reminder is still
// shown and a sign-out still answers: requests never hold the workers.
TEST_F(AccountCommands, HangingRequestsHoldUpNoReminderNorOtherCommand) {
    AccountServer server(
        {{"/users/sign-in", {{200, kSignInOk, {}, "hold"}}}, {"/users/me", {{200, kMeOk}}}});
    // One worker against three held sign-ins.
    manage(server, 1);
    std::vector<std::future<Answer>> logins;
    for (int i = 0; i < 3; ++i)
        logins.push_back(start("login", {{"email", "e@x"}, {"password", "pw"}}));
    // All three are at the server at once.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls until all three sign-ins have reached the server or 20 seconds have passed.
    while (server.requests().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(server.requests().size(), 3u) << "a waiting sign-in held up the others";

    // Notifier that hands the shown title to a promise. A second show would throw from set_value,
    // so the test shows exactly one reminder.
    struct Shown : tovira::shell::Notifier {
        std::promise<std::string> shown;
        void show(const std::string& title, const std::string&) override { shown.set_value(title); }
    };
    auto service = std::make_shared<Shown>();
    auto reminder = service->shown.get_future();
    // The reminder goes through the runtime. Its arrival while three sign-ins are held shows that
    // the single worker is free.
    tovira::app::RuntimeNotifier notifier(service, *states.get<tovira::app::Runtime>());
    notifier.show("chat", "cat");
    ASSERT_EQ(reminder.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(reminder.get(), "chat");
    EXPECT_EQ(call("logout", nlohmann::json::object()), "null");

    // Lets the held replies go, after which each login completes with the user.
    server.release();
    for (auto& login : logins) {
        ASSERT_EQ(login.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(login.get().text, kUserJson);
    }
}

}  // namespace
