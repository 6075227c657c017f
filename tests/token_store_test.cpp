/*
 * Checks how TokenStore keeps an access token and a refresh token as two secret items. The first
 * tests run over MemorySecretBackend, whose writes and removes can be made to fail and whose
 * HeldWrites subclass can stop a write half-way. They expect load to yield tokens only when both
 * items read back, store to write the access item before the refresh item, and clear to try both
 * deletes. They also expect writes tied to a load_marked mark to be refused after a store or clear
 * from any copy. The last tests run against the real Secret Service, counting keyring items with
 * the secret-tool command around a store cleared before and after each test.
 */
#include "tokens/token_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/secret_service.h"
#include "support/keyring.h"
#include "tokens/memory_secret_backend.h"

using tovira::testing::service_for_this_test;
using tovira::tokens::MemorySecretBackend;
using tovira::tokens::Tokens;
using tovira::tokens::TokenStore;

namespace {

// --- the token store's own rules, over the in-memory store

struct MemoryStore : ::testing::Test {
    // Shared with the store so a test can look at the raw items through items() without going
    // through TokenStore.
    std::shared_ptr<MemorySecretBackend> backend = std::make_shared<MemorySecretBackend>();
    TokenStore store{backend};

    // Reads the backend's map directly, under "com.tovira.app" where the one-argument TokenStore
    // is expected to keep its items, so it shows what was really written; nullopt when the account
    // has no item.
    std::optional<std::string> item(const char* account) const {
        auto items = backend->items();
        auto it = items.find({"com.tovira.app", account});
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
};

TEST_F(MemoryStore, BothItemsMakeTokensAndNothingElseDoes) {
    struct Case {
        std::optional<std::string> access, refresh;
        std::optional<Tokens> loaded;
    };
    // Each row gives the items present beforehand and what load should return. Two empty strings
    // still make tokens, so having both items is what counts, not their content. One item alone,
    // or a secret holding bytes that are not valid UTF-8, yields no tokens.
    const Case cases[] = {
        {"a", "r", Tokens{"a", "r"}},
        {"", "", Tokens{"", ""}},
        {std::nullopt, std::nullopt, std::nullopt},
        {"a", std::nullopt, std::nullopt},
        {std::nullopt, "r", std::nullopt},
        {"a\xFF", "r", std::nullopt},
        {"a", "\xC3", std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh backend for each row, so items put for an earlier row cannot leak into this one.
        auto fresh = std::make_shared<MemorySecretBackend>();
        if (c.access) fresh->put("com.tovira.app", "access_token", *c.access);
        if (c.refresh) fresh->put("com.tovira.app", "refresh_token", *c.refresh);
        // Snapshot to prove that load only reads, even when it rejects what it finds, such as a
        // lone access item.
        const auto before = fresh->items();
        EXPECT_EQ(TokenStore(fresh).load(), c.loaded);
        EXPECT_EQ(fresh->items(), before) << "load changed the store";
    }
}

TEST_F(MemoryStore, StoreReplaceAndClear) {
    ASSERT_TRUE(store.store({"a1", "r1"}));
    ASSERT_TRUE(store.store({"a2", "r2"}));
    EXPECT_EQ(store.load(), (Tokens{"a2", "r2"}));
    // The second store overwrote the first pair rather than adding to it, so the count stays at
    // two items.
    EXPECT_EQ(backend->items().size(), 2u);

    ASSERT_TRUE(store.replace_access("a3"));
    EXPECT_EQ(store.load(), (Tokens{"a3", "r2"}));

    store.clear();
    EXPECT_TRUE(backend->items().empty());
    // With nothing left to delete, clear must neither fail nor throw; it returns nothing to check.
    store.clear();  // nothing left to delete: still quiet
}

TEST_F(MemoryStore, FailedRefreshWriteKeepsTheNewAccessToken) {
    ASSERT_TRUE(store.store({"old-a", "old-r"}));
    // Only refresh writes fail. Because store writes the access item first, the new access token
    // lands, and the backend's message comes back unchanged as the error.
    backend->fail_writes("refresh_token", "disk on fire");
    EXPECT_EQ(store.store({"new-a", "new-r"}).error(), "disk on fire");
    EXPECT_EQ(item("access_token"), "new-a");
    EXPECT_EQ(item("refresh_token"), "old-r");
}

TEST_F(MemoryStore, FailedAccessWriteTouchesNothingElse) {
    ASSERT_TRUE(store.store({"old-a", "old-r"}));
    // The access write is the first step, so its failure must stop store before the refresh write;
    // replace_access fails with the same message.
    backend->fail_writes("access_token", "locked");
    EXPECT_EQ(store.store({"new-a", "new-r"}).error(), "locked");
    EXPECT_EQ(store.replace_access("new-a").error(), "locked");
    EXPECT_EQ(item("access_token"), "old-a");
    EXPECT_EQ(item("refresh_token"), "old-r");
}

TEST_F(MemoryStore, ClearGoesOnWhenTheFirstDeleteFails) {
    ASSERT_TRUE(store.store({"a", "r"}));
    // Removing the access item fails, yet clear still removes the refresh item and reports
    // nothing.
    backend->fail_removes("access_token");
    store.clear();
    EXPECT_EQ(item("access_token"), "a");
    EXPECT_EQ(item("refresh_token"), std::nullopt);
}

// A restore's writes are made on the strength of what it read; a sign-in or sign-out written
// since then must not be undone by them. Its own writes and a bare access token replacement
// are no sign-in.
TEST_F(MemoryStore, WritesMadeSinceAReadLandOnlyIfNoSignInOrSignOutCameBetween) {
    // AccessReplaced is there to show that replace_access from another copy does not count as a
    // change.
    enum class Between { Nothing, SignIn, SignOut, AccessReplaced };
    struct Case {
        Between between;
        bool lands;
    };
    const Case cases[] = {{Between::Nothing, true},
                          {Between::SignIn, false},
                          {Between::SignOut, false},
                          {Between::AccessReplaced, true}};
    for (const auto& c : cases) {
        for (bool clearing : {false, true}) {
            // Tags the failure with one number per run, e.g. SignOut (2) while clearing gives 5.
            SCOPED_TRACE(static_cast<int>(c.between) * 2 + clearing);
            auto fresh = std::make_shared<MemorySecretBackend>();
            TokenStore tokens(fresh);
            // Made before any write. The expectation that this copy's store or clear blocks the
            // guarded writes shows that copies share their change tracking.
            const TokenStore copy = tokens;  // copies count together
            ASSERT_TRUE(tokens.store({"a1", "r1"}));
            // load_marked returns the tokens together with a mark taken at that read, used by the
            // guarded calls below.
            const auto [read, since] = tokens.load_marked();
            EXPECT_EQ(read, (Tokens{"a1", "r1"}));

            switch (c.between) {
                case Between::Nothing:
                    break;
                case Between::SignIn:
                    ASSERT_TRUE(copy.store({"b1", "s1"}));
                    break;
                case Between::SignOut:
                    copy.clear();
                    break;
                case Between::AccessReplaced:
                    ASSERT_TRUE(copy.replace_access("a2"));
                    break;
            }
            // State after the step in between, so the refused branch can show that nothing more
            // changed.
            const auto before = tokens.load();
            // changed_since must agree with the guarded writes: true exactly when they are
            // refused.
            EXPECT_EQ(tokens.changed_since(since), !c.lands);

            if (clearing) {
                EXPECT_EQ(tokens.clear_unless_changed(since), c.lands);
                EXPECT_EQ(tokens.load(), c.lands ? std::nullopt : before);
            } else {
                // A guarded replace keeps whatever refresh token is there now: after
                // AccessReplaced, before is {a2, r1} and the result is {fresh, r1}.
                EXPECT_EQ(tokens.replace_access_unless_changed("fresh", since), c.lands);
                EXPECT_EQ(tokens.load(),
                          c.lands ? std::optional(Tokens{"fresh", before->refresh}) : before);
            }
        }
    }
}

TEST_F(MemoryStore, FailedWriteSinceAReadIsReported) {
    ASSERT_TRUE(store.store({"a1", "r1"}));
    const auto since = store.load_marked().second;
    backend->fail_writes("access_token", "locked");
    // A mark that is still current does not hide a backend failure; the backend's message is
    // returned as the error, not a plain refusal.
    EXPECT_EQ(store.replace_access_unless_changed("a2", since).error(), "locked");
}

// Holds every write of one account until released, to stop an operation half-way.
class HeldWrites : public MemorySecretBackend {
  public:
    explicit HeldWrites(std::string account) : account_(std::move(account)) {}

    // Writes to the held account announce that they have started, then block until release; writes
    // to other accounts pass straight through. Once released, later writes to the held account
    // pass too, such as a second sign-in's refresh write.
    tovira::Result<void> write(const std::string& service, const std::string& account,
                               const std::string& secret) override {
        if (account == account_) {
            std::unique_lock lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            // The predicate guards against spurious wakeups, and lets the write through at once if
            // release came first.
            changed_.wait(lock, [&] { return released_; });
        }
        return MemorySecretBackend::write(service, account, secret);
    }

    // Blocks until some write to the held account has started.
    void wait_until_entered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::string account_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// A sign-in stopped between its two items must not be seen half-done, nor have another
// operation's items mixed into it.
TEST(TokenStoreConcurrency, OperationsDoNotInterleave) {
    using namespace std::chrono_literals;
    enum class Other { Load, SignOut, SignIn };
    struct Case {
        Other other;
        std::optional<Tokens> loaded_by_other;  // for Load
        std::optional<Tokens> at_end;
        std::size_t items_at_end;
    };
    // Load must wait for the sign-in and see {a2, r2}, never the half-done {a2, r1}. SignOut and
    // SignIn must run wholly after the sign-in, leaving zero items or a3/r3.
    const Case cases[] = {
        {Other::Load, Tokens{"a2", "r2"}, Tokens{"a2", "r2"}, 2},
        {Other::SignOut, std::nullopt, std::nullopt, 0},
        {Other::SignIn, std::nullopt, Tokens{"a3", "r3"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.other));
        // Holding only the refresh account stops store after its access write, in the middle of
        // the sign-in.
        auto held = std::make_shared<HeldWrites>("refresh_token");
        held->put("com.tovira.app", "access_token", "a1");
        held->put("com.tovira.app", "refresh_token", "r1");
        TokenStore tokens(held);

        // Both threads use the same TokenStore by reference, so any exclusion between them has to
        // come from the store itself.
        auto sign_in = std::async(std::launch::async, [&] { return tokens.store({"a2", "r2"}); });
        held->wait_until_entered();  // "access_token" holds a2, "refresh_token" still r1
        auto other = std::async(std::launch::async, [&]() -> std::optional<Tokens> {
            switch (c.other) {
                case Other::Load:
                    return tokens.load();
                case Other::SignOut:
                    tokens.clear();
                    break;
                case Other::SignIn:
                    // Its own refresh write would be held too; let it through once it waits.
                    (void)tokens.store({"a3", "r3"});
                    break;
            }
            return std::nullopt;
        });
        // Give the other operation the chance to run into the half-done sign-in.
        other.wait_for(200ms);
        // The other operation has had up to 200ms to run into the half-done state; if it had got
        // in, the checks below would see the mixed result.
        held->release();
        ASSERT_TRUE(sign_in.get());
        EXPECT_EQ(other.get(), c.loaded_by_other);
        EXPECT_EQ(tokens.load(), c.at_end);
        // The item count catches leftovers that load would hide, such as a lone refresh item
        // written after a sign-out's deletes.
        EXPECT_EQ(held->items().size(), c.items_at_end);
    }
}

// --- the real Secret Service (run inside scripts/session.sh)

// How many items the keyring holds for the service and account.
int count_items(const std::string& service, const std::string& account) {
    // search --all lists every matching item, and stderr is merged into the same pipe.
    const std::string command =
        "secret-tool search --all service '" + service + "' account '" + account + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // -1 when the command cannot be started; no expected count matches it.
    if (!pipe) return -1;
    int count = 0;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        // Each line that begins with '[' is counted as one item.
        if (line[0] == '[') ++count;
    }
    pclose(pipe);
    return count;
}

struct SecretService : ::testing::Test {
    std::shared_ptr<tovira::platform::SecretServiceBackend> backend =
        std::make_shared<tovira::platform::SecretServiceBackend>();
    // The store and count_items both use this service name rather than the default one.
    std::string service = service_for_this_test();
    TokenStore store{backend, service};

    // Clearing on both sides keeps items left by an earlier run or a failed test out of this test.
    void SetUp() override { store.clear(); }
    void TearDown() override { store.clear(); }
};

TEST_F(SecretService, StoreLoadReplaceClear) {
    EXPECT_EQ(store.load(), std::nullopt);
    // A non-ASCII access token, then a second store over it; the counts below show that the
    // overwrite left one item per account.
    ASSERT_TRUE(store.store({"access é 1", "refresh 1"}));
    ASSERT_TRUE(store.store({"access 2", "refresh 2"}));
    EXPECT_EQ(store.load(), (Tokens{"access 2", "refresh 2"}));
    EXPECT_EQ(count_items(service, "access_token"), 1);
    EXPECT_EQ(count_items(service, "refresh_token"), 1);

    ASSERT_TRUE(store.replace_access("access 3"));
    EXPECT_EQ(store.load(), (Tokens{"access 3", "refresh 2"}));

    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(count_items(service, "access_token"), 0);
    EXPECT_EQ(count_items(service, "refresh_token"), 0);
}

TEST_F(SecretService, OneItemAloneIsNoTokensAndStays) {
    for (const char* present : {"access_token", "refresh_token"}) {
        SCOPED_TRACE(present);
        // Written through the backend, bypassing the store, so that only one of the two items
        // exists.
        ASSERT_TRUE(backend->write(service, present, "lonely"));
        EXPECT_EQ(store.load(), std::nullopt);
        // load must leave the lone item in place, and clear then removes it before the next
        // account is tried.
        EXPECT_EQ(backend->read(service, present), "lonely");
        store.clear();
    }
}

TEST_F(SecretService, SecretThatIsNotUtf8IsNoTokens) {
    ASSERT_TRUE(backend->write(service, "access_token", "\xFF\xFE"));
    ASSERT_TRUE(backend->write(service, "refresh_token", "r"));
    EXPECT_EQ(store.load(), std::nullopt);
}

// EXPECT_EXIT runs the block in a child process pointed at a bus that does not exist. The child
// exits 0 only if the write failed with the expected prefix, and it prints the outcome to stderr,
// where gtest matches the same prefix.
TEST(SecretServiceUnreachable, WriteSaysStorageCannotBeAccessed) {
    // In a child process, so the bus address is read fresh.
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovira-bus", 1);
            tovira::platform::SecretServiceBackend backend;
            auto written = backend.write("com.tovira.test.unreachable", "access_token", "x");
            const bool right = !written && written.error().starts_with(
                                               "Couldn't access platform secure storage: ");
            std::fprintf(stderr, "%s\n", written ? "written" : written.error().c_str());
            std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Couldn't access platform secure storage: ");
}

}  // namespace
