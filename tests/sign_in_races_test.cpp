// A sign-in or sign-out that finishes while the start-up restore waits for its token refresh,
// played against the real Secret Service (run inside scripts/session.sh) and the loopback
// account server; then a restart, a new restore on the same keyring, shows what was kept.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/secret_service.h"
#include "support/account_server.h"
#include "support/keyring.h"
#include "tokens/token_store.h"
#include "user/flows.h"

using namespace std::chrono_literals;
using tovira::testing::AccountServer;
using tovira::testing::Reply;
using tovira::testing::service_for_this_test;
using tovira::tokens::Tokens;
using tovira::tokens::TokenStore;
using tovira::user::UserState;

namespace {

class CountingEmitter : public tovira::shell::EventEmitter {
  public:
    void emit(const std::string&, const nlohmann::json&) override {
        std::lock_guard guard(mutex_);
        ++count_;
    }
    int count() const {
        std::lock_guard guard(mutex_);
        return count_;
    }

  private:
    mutable std::mutex mutex_;
    int count_ = 0;
};

std::string me_reply(const std::string& email) {
    return R"({"success":true,"data":{"userData":{"id":1,"email":")" + email +
           R"(","role":"user"}}})";
}
std::string refresh_reply(const std::string& access) {
    return R"({"success":true,"data":{"accessToken":")" + access + R"("}})";
}
const std::string kSignInB =
    R"({"success":true,"data":{"accessToken":"b-access","refreshToken":"b-refresh"}})";

// A fresh token store on the keyring, as a new process would have.
TokenStore keyring_store() {
    return TokenStore(std::make_shared<tovira::platform::SecretServiceBackend>(),
                      service_for_this_test());
}

enum class Meanwhile { Nothing, LoginB, Logout };

struct RaceCase {
    const char* name;
    Meanwhile meanwhile;
    Reply refresh;    // held open until the sign-in or sign-out has finished
    Reply second_me;  // the restore's profile request with the refreshed token
    std::optional<Tokens> kept;
    std::optional<std::string> user;  // e-mail of the user in memory afterwards
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class RestoreRace : public ::testing::TestWithParam<RaceCase> {
  protected:
    void SetUp() override { keyring_store().clear(); }
    void TearDown() override { keyring_store().clear(); }
};

TEST_P(RestoreRace, WhatTheUserDidLastIsKept) {
    const auto& c = GetParam();
    // Profile requests in order: the restore's first (refused), the login's if any, the
    // restore's second.
    std::vector<Reply> me = {{401}};
    if (c.meanwhile == Meanwhile::LoginB) me.emplace_back(200, me_reply("b@x"));
    me.push_back(c.second_me);
    AccountServer server({{"/users/me", me},
                          {"/users/refresh-token", {c.refresh}},
                          {"/users/sign-in", {{200, kSignInB}}}});
    const auto client = server.client();
    const TokenStore tokens = keyring_store();
    ASSERT_TRUE(tokens.store({"a-access", "a-refresh"}));
    UserState user;
    CountingEmitter events;
    std::ostringstream errors;

    std::thread restore(
        [&] { tovira::user::restore_sign_in(client, tokens, user, events, errors); });
    const auto refresh_sent = [&] {
        const auto paths = server.paths();
        return std::find(paths.begin(), paths.end(), "/users/refresh-token") != paths.end();
    };
    while (!refresh_sent()) std::this_thread::sleep_for(10ms);
    switch (c.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::LoginB: {
            auto signed_in = tovira::user::login(client, tokens, user, "b@x", "pw");
            ASSERT_TRUE(signed_in) << signed_in.error();
            break;
        }
        case Meanwhile::Logout:
            ASSERT_TRUE(tovira::user::logout(tokens, user));
            break;
    }
    server.release();
    restore.join();

    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(errors.str(), "");
    const auto now = *user.get();
    EXPECT_EQ(now ? std::optional(now->email) : std::nullopt, c.user);
    EXPECT_EQ(keyring_store().load(), c.kept);
    if (!c.kept) {
        // Not even a lone access token is left behind.
        tovira::platform::SecretServiceBackend keyring;
        EXPECT_FALSE(keyring.read(service_for_this_test(), "access_token"));
        EXPECT_FALSE(keyring.read(service_for_this_test(), "refresh_token"));
    }

    // The next start restores from whatever the keyring kept.
    AccountServer next({{"/users/me", {{200, me_reply(c.user.value_or("nobody@x"))}}}});
    UserState restarted;
    CountingEmitter restarted_events;
    tovira::user::restore_sign_in(next.client(), keyring_store(), restarted, restarted_events);
    const auto requests = next.requests();
    if (!c.kept) {
        EXPECT_TRUE(requests.empty());
        EXPECT_EQ(*restarted.get(), std::nullopt);
        return;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + c.kept->access);
    ASSERT_TRUE(*restarted.get());
    EXPECT_EQ(restarted.get()->value().email, c.user);
}

const Reply kRefreshed{200, refresh_reply("a-fresh"), {}, "hold"};

INSTANTIATE_TEST_SUITE_P(Keyring, RestoreRace,
                         ::testing::Values(
                             // Nothing in between: the refreshed token is kept, as always.
                             RaceCase{"Undisturbed",
                                      Meanwhile::Nothing,
                                      kRefreshed,
                                      {200, me_reply("a@x")},
                                      Tokens{"a-fresh", "a-refresh"},
                                      "a@x"},
                             // A's fresh access token must not land beside B's refresh token.
                             RaceCase{"LoginThenRefreshed",
                                      Meanwhile::LoginB,
                                      kRefreshed,
                                      {200, me_reply("a@x")},
                                      Tokens{"b-access", "b-refresh"},
                                      "b@x"},
                             // A refused refresh must not clear the tokens B just stored.
                             RaceCase{"LoginThenRefreshRefused",
                                      Meanwhile::LoginB,
                                      {401, "", {}, "hold"},
                                      {200, me_reply("a@x")},
                                      Tokens{"b-access", "b-refresh"},
                                      "b@x"},
                             // Nor may a refused profile after the refresh.
                             RaceCase{"LoginThenRefreshedTokenRefused",
                                      Meanwhile::LoginB,
                                      kRefreshed,
                                      {401},
                                      Tokens{"b-access", "b-refresh"},
                                      "b@x"},
                             // After a sign-out no fresh access token is written back.
                             RaceCase{"LogoutThenRefreshed",
                                      Meanwhile::Logout,
                                      kRefreshed,
                                      {200, me_reply("a@x")},
                                      std::nullopt,
                                      std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
