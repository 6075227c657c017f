#include "platform/notifier.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_THREAD__)
// GLib is not built with ThreadSanitizer, and its own locks (futexes) are invisible to it, so
// every hand-over inside GDBus would look like a race. Reports about GLib's memory are left out;
// ours are not.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n";
}
#endif

namespace tovira::platform {
namespace {

// Runs the stand-in notification service for the length of a test.
class FakeNotificationService {
  public:
    // `first_capabilities`: empty, or how the first question for capabilities goes unanswered
    // ("silent" or "error").
    explicit FakeNotificationService(const std::string& log,
                                     const std::string& capabilities = "body",
                                     bool close_each = false,
                                     const std::string& first_capabilities = "") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            const std::string first = "--first-capabilities=" + first_capabilities;
            std::vector<const char*> argv = {TOVIRA_FAKE_NOTIFICATIONS, log.c_str(),
                                             capabilities.c_str()};
            if (close_each) argv.push_back("--close");
            if (!first_capabilities.empty()) argv.push_back(first.c_str());
            argv.push_back(nullptr);
            execv(TOVIRA_FAKE_NOTIFICATIONS, const_cast<char* const*>(argv.data()));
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

// The notifications the service has logged, once `count` have arrived (or what came in time:
// the sending side does not wait for the service, so the test has to).
std::vector<nlohmann::json> received(const std::string& log, std::size_t count) {
    std::vector<nlohmann::json> seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        seen.clear();
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) seen.push_back(nlohmann::json::parse(line));
        if (seen.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
}

// The default main context iterated on a thread of its own, as the GTK main loop does in the
// program: whatever the notifier leaves to the main loop runs there, beside the workers.
class MainLoopThread {
  public:
    MainLoopThread()
        : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_); }) {}
    ~MainLoopThread() {
        g_main_loop_quit(loop_);
        g_main_context_wakeup(nullptr);
        thread_.join();
        g_main_loop_unref(loop_);
    }

  private:
    GMainLoop* loop_;
    std::thread thread_;
};

std::shared_ptr<shell::Notifier> make_notifier() {
    return std::make_shared<DesktopNotifier>("Tovira", "com.tovira.app");
}

TEST(DesktopNotifier, SendsTitleBodyAndOurDesktopEntry) {
    testing::TempDir dir;
    auto log = (dir / "notifications.jsonl").string();
    FakeNotificationService service(log);
    ASSERT_TRUE(service.ready()) << "the stand-in service did not start";

    auto notifier = make_notifier();
    // From a thread of its own, as the reminder thread calls it.
    std::thread([&] { notifier->show("chat", "cat\n[fr]"); }).join();

    auto seen = received(log, 1);
    ASSERT_EQ(seen.size(), 1U) << "no notification arrived";
    EXPECT_EQ(seen[0]["app"], "Tovira");
    EXPECT_EQ(seen[0]["summary"], "chat");
    EXPECT_EQ(seen[0]["body"], "cat\n[fr]");
    EXPECT_EQ(seen[0]["hints"]["desktop-entry"], "com.tovira.app");
}

TEST(DesktopNotifier, EscapesTheBodyOnlyForServicesThatReadItAsMarkup) {
    const std::string title = "R&D <b>";
    const std::string body = "research & development, takes <noun> \"x\"\n[work & 'play']";
    struct Case {
        const char* capabilities;
        std::string sent;
    } cases[] = {
        {"body", body},
        {"actions,body,body-markup",
         "research &amp; development, takes &lt;noun&gt; &quot;x&quot;\n[work &amp; "
         "&apos;play&apos;]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities);
        testing::TempDir dir;
        auto log = (dir / "notifications.jsonl").string();
        FakeNotificationService service(log, c.capabilities);
        ASSERT_TRUE(service.ready()) << "the stand-in service did not start";
        auto notifier = make_notifier();
        notifier->show(title, body);
        auto seen = received(log, 1);
        ASSERT_EQ(seen.size(), 1U) << "no notification arrived";
        // The summary is plain text for every service.
        EXPECT_EQ(seen[0]["summary"], title);
        EXPECT_EQ(seen[0]["body"], c.sent);
    }
}

TEST(DesktopNotifier, AsksForCapabilitiesAgainWhenTheServiceWasMissing) {
    testing::TempDir dir;
    auto log = (dir / "notifications.jsonl").string();
    auto notifier = make_notifier();
    // Nobody owns the name yet: dropped, and the unanswered question is not remembered.
    notifier->show("a", "R&D");
    FakeNotificationService service(log, "body,body-markup");
    ASSERT_TRUE(service.ready()) << "the stand-in service did not start";
    notifier->show("b", "R&D");
    auto seen = received(log, 1);
    ASSERT_EQ(seen.size(), 1U) << "no notification arrived";
    EXPECT_EQ(seen[0]["summary"], "b");
    EXPECT_EQ(seen[0]["body"], "R&amp;D");
}

TEST(DesktopNotifier, EscapesTheBodyUntilTheServiceHasToldItsCapabilities) {
    // A plain-text service whose first question gets no answer (the call times out) or an
    // error: the body goes out escaped, since it might have been read as markup; once the
    // service has answered, its plain text is sent as it is.
    for (const char* first : {"silent", "error"}) {
        SCOPED_TRACE(first);
        testing::TempDir dir;
        auto log = (dir / "notifications.jsonl").string();
        FakeNotificationService service(log, "body", false, first);
        ASSERT_TRUE(service.ready()) << "the stand-in service did not start";
        auto notifier = make_notifier();
        notifier->show("a", "R&D <b>");
        notifier->show("b", "R&D <b>");
        auto seen = received(log, 2);
        ASSERT_EQ(seen.size(), 2U) << "the notifications did not arrive";
        EXPECT_EQ(seen[0]["summary"], "a");
        EXPECT_EQ(seen[0]["body"], "R&amp;D &lt;b&gt;");
        EXPECT_EQ(seen[1]["summary"], "b");
        EXPECT_EQ(seen[1]["body"], "R&D <b>");
    }
}

TEST(DesktopNotifier, KeepsShowingWhileTheDesktopClosesNotifications) {
    testing::TempDir dir;
    auto log = (dir / "notifications.jsonl").string();
    FakeNotificationService service(log, "body", /*close_each=*/true);
    ASSERT_TRUE(service.ready()) << "the stand-in service did not start";
    MainLoopThread main_loop;

    auto shown = make_notifier();
    std::set<std::string> sent;
    {
        // As in the program: the reminder side hands over, runtime workers show.
        app::RuntimeNotifier notifier(shown, app::Runtime(4));
        std::vector<std::thread> reminders;
        constexpr int threads = 4, each = 100;
        for (int t = 0; t < threads; ++t) {
            reminders.emplace_back([&notifier, t] {
                for (int i = 0; i < each; ++i) {
                    notifier.show("word " + std::to_string(t) + "." + std::to_string(i),
                                  "meaning\n[topic]");
                }
            });
            for (int i = 0; i < each; ++i)
                sent.insert("word " + std::to_string(t) + "." + std::to_string(i));
        }
        for (auto& r : reminders) r.join();
    }
    auto seen = received(log, sent.size());
    std::set<std::string> arrived;
    for (const auto& n : seen) arrived.insert(n["summary"].get<std::string>());
    EXPECT_EQ(arrived, sent);
}

}  // namespace
}  // namespace tovira::platform
