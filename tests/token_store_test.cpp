#include "tokens/token_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/secret_service.h"
#include "tokens/memory_secret_backend.h"

using tovira::tokens::MemorySecretBackend;
using tovira::tokens::Tokens;
using tovira::tokens::TokenStore;

namespace {

// --- the token store's own rules, over the in-memory store

struct MemoryStore : ::testing::Test {
    std::shared_ptr<MemorySecretBackend> backend = std::make_shared<MemorySecretBackend>();
    TokenStore store{backend};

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
        auto fresh = std::make_shared<MemorySecretBackend>();
        if (c.access) fresh->put("com.tovira.app", "access_token", *c.access);
        if (c.refresh) fresh->put("com.tovira.app", "refresh_token", *c.refresh);
        const auto before = fresh->items();
        EXPECT_EQ(TokenStore(fresh).load(), c.loaded);
        EXPECT_EQ(fresh->items(), before) << "load changed the store";
    }
}

TEST_F(MemoryStore, StoreReplaceAndClear) {
    ASSERT_TRUE(store.store({"a1", "r1"}));
    ASSERT_TRUE(store.store({"a2", "r2"}));
    EXPECT_EQ(store.load(), (Tokens{"a2", "r2"}));
    EXPECT_EQ(backend->items().size(), 2u);

    ASSERT_TRUE(store.replace_access("a3"));
    EXPECT_EQ(store.load(), (Tokens{"a3", "r2"}));

    store.clear();
    EXPECT_TRUE(backend->items().empty());
    store.clear();  // nothing left to delete: still quiet
}

TEST_F(MemoryStore, FailedRefreshWriteKeepsTheNewAccessToken) {
    ASSERT_TRUE(store.store({"old-a", "old-r"}));
    backend->fail_writes("refresh_token", "disk on fire");
    EXPECT_EQ(store.store({"new-a", "new-r"}).error(), "disk on fire");
    EXPECT_EQ(item("access_token"), "new-a");
    EXPECT_EQ(item("refresh_token"), "old-r");
}

TEST_F(MemoryStore, FailedAccessWriteTouchesNothingElse) {
    ASSERT_TRUE(store.store({"old-a", "old-r"}));
    backend->fail_writes("access_token", "locked");
    EXPECT_EQ(store.store({"new-a", "new-r"}).error(), "locked");
    EXPECT_EQ(store.replace_access("new-a").error(), "locked");
    EXPECT_EQ(item("access_token"), "old-a");
    EXPECT_EQ(item("refresh_token"), "old-r");
}

TEST_F(MemoryStore, ClearGoesOnWhenTheFirstDeleteFails) {
    ASSERT_TRUE(store.store({"a", "r"}));
    backend->fail_removes("access_token");
    store.clear();
    EXPECT_EQ(item("access_token"), "a");
    EXPECT_EQ(item("refresh_token"), std::nullopt);
}

// --- the real Secret Service (run inside scripts/session.sh)

// Each test uses its own service name, so tests may run side by side in one keyring.
std::string service_for_this_test() {
    return std::string("com.tovira.test.") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// How many items the keyring holds for the service and account.
int count_items(const std::string& service, const std::string& account) {
    const std::string command =
        "secret-tool search --all service '" + service + "' account '" + account + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    int count = 0;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        if (line[0] == '[') ++count;
    }
    pclose(pipe);
    return count;
}

struct SecretService : ::testing::Test {
    std::shared_ptr<tovira::platform::SecretServiceBackend> backend =
        std::make_shared<tovira::platform::SecretServiceBackend>();
    std::string service = service_for_this_test();
    TokenStore store{backend, service};

    void SetUp() override { store.clear(); }
    void TearDown() override { store.clear(); }
};

TEST_F(SecretService, StoreLoadReplaceClear) {
    EXPECT_EQ(store.load(), std::nullopt);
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
        ASSERT_TRUE(backend->write(service, present, "lonely"));
        EXPECT_EQ(store.load(), std::nullopt);
        EXPECT_EQ(backend->read(service, present), "lonely");
        store.clear();
    }
}

TEST_F(SecretService, SecretThatIsNotUtf8IsNoTokens) {
    ASSERT_TRUE(backend->write(service, "access_token", "\xFF\xFE"));
    ASSERT_TRUE(backend->write(service, "refresh_token", "r"));
    EXPECT_EQ(store.load(), std::nullopt);
}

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
