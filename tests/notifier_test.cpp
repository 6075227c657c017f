#include "platform/notifier.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace tovira::platform {
namespace {

// Runs the stand-in notification service for the length of a test.
class FakeNotificationService {
  public:
    explicit FakeNotificationService(const std::string& log) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            execl(TOVIRA_FAKE_NOTIFICATIONS, TOVIRA_FAKE_NOTIFICATIONS, log.c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[32] = {};
        ready_ = out && std::fgets(line, sizeof line, out) && std::string(line) == "ready\n";
        if (out) std::fclose(out);
    }
    ~FakeNotificationService() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(LibnotifyNotifier, SendsTitleBodyAndOurDesktopEntry) {
    testing::TempDir dir;
    auto log = (dir / "notifications.jsonl").string();
    FakeNotificationService service(log);
    ASSERT_TRUE(service.ready()) << "the stand-in service did not start";

    auto notifier = LibnotifyNotifier::create("Tovira", "com.tovira.app");
    ASSERT_TRUE(notifier) << notifier.error();
    // From a thread of its own, as the reminder thread calls it.
    std::thread([&] { (*notifier)->show("chat", "cat\n[fr]"); }).join();

    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << "no notification arrived";
    auto seen = nlohmann::json::parse(line);
    EXPECT_EQ(seen["app"], "Tovira");
    EXPECT_EQ(seen["summary"], "chat");
    EXPECT_EQ(seen["body"], "cat\n[fr]");
    EXPECT_EQ(seen["hints"]["desktop-entry"], "com.tovira.app");
}

}  // namespace
}  // namespace tovira::platform
