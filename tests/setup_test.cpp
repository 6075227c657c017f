/*
 * Checks start-up: creating the data folder, building every managed state through setup_states,
 * the error texts when the folder or store cannot be used, the exit when no HTTP client can be
 * built, and where the data folder is placed. The Services given to setup_states carry a silent
 * notifier, an event emitter, an in-memory secret backend and a factory for the API client. Some
 * start-up work finishes on other threads, so the recording emitter lets the test thread wait
 * until a named event has been emitted.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/runtime.h"
#include "app/states.h"
#include "db/store.h"
#include "scheduler/scheduler.h"
#include "support/temp_dir.h"
#include "tokens/memory_secret_backend.h"
#include "tokens/token_store.h"
#include "user/user.h"
#include "version/app_configs.h"

namespace tovira::app {
namespace {

using testing::TempDirTest;

// Start-up needs a notifier for the scheduler; nothing here looks at reminders.
class NullNotifier : public shell::Notifier {
  public:
    void show(const std::string&, const std::string&) override {}
};

// Events from any thread, waited for by name.
class RecordingEmitter : public shell::EventEmitter {
  public:
    void emit(const std::string& event, const nlohmann::json&) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // Waits up to 10 s for `event` to show up once, then returns every event recorded so far,
    // letting callers count repeats and absent events.
    std::vector<std::string> wait_for(const std::string& event) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return std::ranges::find(events_, event) != events_.end(); });
        return events_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

class SetupTest : public TempDirTest {
  protected:
    RecordingEmitter events;
    // Services holds `events` by reference; members are built in declaration order, so `events`
    // already exists here and outlives `services`.
    Services services{std::make_shared<NullNotifier>(), events,
                      std::make_shared<tokens::MemorySecretBackend>(), [] {
                          // Nothing listens there: the update check fails at once.
                          return api::ApiClient::create({"https://127.0.0.1:9/api/v1", ""});
                      }};
};

TEST_F(SetupTest, FirstStartCreatesTheStoreAndManagesEveryState) {
    shell::StateRegistry states;
    states.manage(Runtime(2));
    // Two missing levels show that create_data_dir creates parent folders as well.
    auto dir = dir_ / "deep" / "com.tovira.app";
    ASSERT_TRUE(create_data_dir(dir));
    auto done = setup_states(states, dir, services);
    ASSERT_TRUE(done) << done.error();

    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "tovira.db"));
    ASSERT_NE(states.get<DbState>(), nullptr);
    EXPECT_NE(states.get<user::UserState>(), nullptr);
    EXPECT_NE(states.get<api::ApiClient>(), nullptr);
    EXPECT_NE(states.get<tokens::TokenStore>(), nullptr);
    EXPECT_NE(states.get<version::UpdateState>(), nullptr);
    EXPECT_NE(states.get<scheduler::NotificationScheduler>(), nullptr);
    {
        auto db = states.get<DbState>()->connection->lock();
        ASSERT_TRUE(db);
        auto settings = db::get_settings(**db);
        ASSERT_TRUE(settings) << settings.error();
        // The schema script's seed row: id 1, 60 minutes, reminders off.
        EXPECT_EQ(settings->id, 1);
        EXPECT_EQ(settings->interval_minutes, 60);
        EXPECT_FALSE(settings->is_active);
    }
    // With no stored tokens the restore asks nothing and reports at once.
    auto seen = events.wait_for("auth-state-changed");
    EXPECT_EQ(std::ranges::count(seen, "auth-state-changed"), 1);
    // The update check fails because nothing listens, so no update event is emitted.
    EXPECT_EQ(std::ranges::count(seen, "update-available"), 0);
}

TEST_F(SetupTest, StartUpFailuresCarryTheSystemsText) {
    // A file where the data folder belongs.
    std::ofstream(dir_ / "com.tovira.app") << "occupied";
    auto occupied = create_data_dir(dir_ / "com.tovira.app");
    ASSERT_FALSE(occupied);
    // The message is the system's error text for the failed folder creation, not a text of its
    // own.
    EXPECT_EQ(occupied.error(), "File exists");
    auto below = create_data_dir(dir_ / "com.tovira.app" / "more");
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error(), "Not a directory");

    // A store file that is not a database.
    auto dir = dir_ / "data";
    ASSERT_TRUE(create_data_dir(dir));
    // Creating a folder that already exists succeeds.
    ASSERT_TRUE(create_data_dir(dir)) << "an existing folder is fine";
    // A file whose bytes are no SQLite database.
    std::ofstream(dir / "tovira.db") << std::string(4096, 'x');
    shell::StateRegistry states;
    states.manage(Runtime(1));
    auto done = setup_states(states, dir, services);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "file is not a database");
    // After the failure no DbState is managed.
    EXPECT_EQ(states.get<DbState>(), nullptr);
}

TEST_F(SetupTest, NoHttpClientEndsStartUpWithItsOwnMessage) {
    // The threadsafe style runs the death statement in a freshly started copy of the test binary
    // rather than a plain fork, so threads left by earlier tests do not get in the way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto dir = dir_ / "data";
    ASSERT_TRUE(create_data_dir(dir));
    Services broken{std::make_shared<NullNotifier>(), events,
                    std::make_shared<tokens::MemorySecretBackend>(),
                    []() -> Result<api::ApiClient> {
                        return std::unexpected("failed to build the HTTP client: no TLS");
                    }};
    EXPECT_EXIT(
        {
            shell::StateRegistry states;
            states.manage(Runtime(1));
            (void)setup_states(states, dir, broken);
        },
        ::testing::ExitedWithCode(1), "^failed to build the HTTP client: no TLS\n$");
}

TEST(AppDataDir, FollowsTheXdgDataHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> dir;
    };
    // An absolute XDG_DATA_HOME is used as it is; unset, empty or relative values fall back to
    // HOME/.local/share, as the XDG base directory rules say.
    const Case cases[] = {
        {"/data", "/home/ann", "/data/com.tovira.app"},
        {nullptr, "/home/ann", "/home/ann/.local/share/com.tovira.app"},
        {"", "/home/ann", "/home/ann/.local/share/com.tovira.app"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/com.tovira.app"},
    };
    auto restore = [](const char* name, std::optional<std::string> value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    // Both variables are saved before the loop and put back after it, so later tests see the
    // environment as it was.
    auto xdg = saved("XDG_DATA_HOME"), home = saved("HOME");
    for (const auto& c : cases) {
        restore("XDG_DATA_HOME", c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
        restore("HOME", std::string(c.home));
        auto dir = app_data_dir("com.tovira.app");
        ASSERT_TRUE(dir) << dir.error();
        EXPECT_EQ(dir->string(), *c.dir) << (c.xdg ? c.xdg : "(unset)");
    }
    restore("XDG_DATA_HOME", xdg);
    restore("HOME", home);
}

}  // namespace
}  // namespace tovira::app
