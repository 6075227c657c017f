/*
 * Drives the tray and app event handlers against FakeApp, whose backend records each window call
 * as "<action> <label>" and fails the actions named in failing. Each test opens windows by label
 * and fires one event. It then compares the recorded calls with kBringForward or an empty list,
 * and checks exit_code to see whether the app was asked to quit.
 */
#include "tray/tray.h"

#include <gtest/gtest.h>

#include "app/handlers.h"
#include "shell_doubles.h"

namespace tovira {
namespace {

using shell::ButtonState;
using shell::MouseButton;
using shell::TrayIconEvent;
using testing::FakeApp;
using Strings = std::vector<std::string>;

// The three calls that bringing the main window forward makes, in this order.
const Strings kBringForward = {"unminimize main", "show main", "focus main"};

TEST(ShowMainWindow, RunsEveryStepEvenWhenOneFails) {
    // "" fails nothing; every other run fails one step and still expects all three calls in order.
    for (const char* failing : {"", "unminimize", "show", "focus"}) {
        FakeApp app;
        app.open({"main", "about"});
        app.backend.failing = {failing};
        tray::show_main_window(app);
        EXPECT_EQ(app.backend.calls, kBringForward) << "failing: " << failing;
    }
}

TEST(ShowMainWindow, DoesNothingWithoutAMainWindow) {
    FakeApp app;
    // Labels are matched case-sensitively, so a window labelled "Main" is not the main window and
    // gets no calls.
    app.open({"about", "Main"});
    tray::show_main_window(app);
    EXPECT_TRUE(app.backend.calls.empty());
}

TEST(Tray, InitBuildsTheIconAndMenu) {
    FakeApp app;
    ASSERT_TRUE(tray::init(app));
    ASSERT_TRUE(app.tray);
    EXPECT_EQ(app.tray->id, "main");
    EXPECT_EQ(app.tray->tooltip, "Tovira");
    ASSERT_TRUE(app.tray->image);
    // The tray icon reuses the pixels of the app's default window icon.
    EXPECT_EQ(app.tray->image->rgba, app.default_window_icon()->rgba);
    ASSERT_EQ(app.tray->menu.size(), 3u);
    EXPECT_EQ(app.tray->menu[0].id, "open");
    EXPECT_EQ(app.tray->menu[0].text, "Open");
    // The middle menu entry has no id.
    EXPECT_FALSE(app.tray->menu[1].id);
    EXPECT_EQ(app.tray->menu[2].id, "quit");
    EXPECT_EQ(app.tray->menu[2].text, "Quit");
}

TEST(Tray, MenuIdsAreMatchedExactly) {
    struct Case {
        const char* id;
        bool shows;
        std::optional<int> exit;
    };
    // Only the exact id "open" brings the window forward, and only the exact id "quit" sets exit
    // code 0; a case change, a trailing space or an empty id does nothing.
    for (auto c : {Case{"open", true, {}}, Case{"quit", false, 0}, Case{"Open", false, {}},
                   Case{"quit ", false, {}}, Case{"", false, {}}}) {
        FakeApp app;
        app.open({"main"});
        ASSERT_TRUE(tray::init(app));
        app.tray->on_menu(c.id);
        EXPECT_EQ(app.backend.calls, c.shows ? kBringForward : Strings{}) << c.id;
        EXPECT_EQ(app.exit_code, c.exit) << c.id;
    }
}

TEST(Tray, OnlyALeftButtonReleaseBringsTheWindowForward) {
    using K = TrayIconEvent::Kind;
    struct Case {
        TrayIconEvent event;
        bool shows;
    };
    // Only a click with the left button released shows the window. Pressing, other buttons, double
    // clicks and hover events all leave it alone.
    for (auto c : {Case{{K::click, MouseButton::left, ButtonState::up}, true},
                   Case{{K::click, MouseButton::left, ButtonState::down}, false},
                   Case{{K::click, MouseButton::right, ButtonState::up}, false},
                   Case{{K::click, MouseButton::right, ButtonState::down}, false},
                   Case{{K::click, MouseButton::middle, ButtonState::up}, false},
                   Case{{K::double_click, MouseButton::left, ButtonState::up}, false},
                   Case{{K::enter, MouseButton::left, ButtonState::up}, false},
                   Case{{K::move, MouseButton::left, ButtonState::up}, false},
                   Case{{K::leave, MouseButton::left, ButtonState::up}, false}}) {
        FakeApp app;
        app.open({"main"});
        ASSERT_TRUE(tray::init(app));
        app.tray->on_icon(c.event);
        EXPECT_EQ(app.backend.calls, c.shows ? kBringForward : Strings{});
        // No icon event asks the app to quit.
        EXPECT_FALSE(app.exit_code);
    }
}

TEST(WindowEvents, ClosingHidesOnlyTheMainWindow) {
    struct Case {
        const char* label;
        shell::WindowEvent::Kind kind;
        bool prevented;
        Strings calls;
    };
    using K = shell::WindowEvent::Kind;
    // Only close_requested on "main" is prevented and turned into a hide. Other windows, a label
    // differing only in case, and other event kinds leave the close alone with no calls.
    for (const auto& c :
         {Case{"main", K::close_requested, true, {"hide main"}},
          Case{"about", K::close_requested, false, {}}, Case{"Main", K::close_requested, false, {}},
          Case{"main", K::destroyed, false, {}}, Case{"main", K::other, false, {}}}) {
        FakeApp app;
        app.open({"main", "about", "Main"});
        shell::WindowEvent event{c.kind};
        app::handle_window_event(app, c.label, event);
        EXPECT_EQ(event.close_prevented, c.prevented) << c.label;
        EXPECT_EQ(app.backend.calls, c.calls) << c.label;
    }
}

TEST(WindowEvents, AFailedHideStillPreventsTheClose) {
    FakeApp app;
    app.open({"main"});
    // Even when the hide fails, the close must still be prevented.
    app.backend.failing = {"hide"};
    shell::WindowEvent event{shell::WindowEvent::Kind::close_requested};
    app::handle_window_event(app, "main", event);
    EXPECT_TRUE(event.close_prevented);
}

TEST(RunEvents, SecondLaunchAndReopenBringTheMainWindowForward) {
    FakeApp app;
    app.open({"main"});
    // The arguments and working folder passed to a second launch do not change the outcome;
    // exit_requested neither shows the window nor sets an exit code.
    app::handle_second_instance(app, {"--anything"}, "/tmp");
    EXPECT_EQ(app.backend.calls, kBringForward);
    app.backend.calls.clear();
    app::handle_run_event(app, shell::RunEvent::reopen);
    EXPECT_EQ(app.backend.calls, kBringForward);
    app.backend.calls.clear();
    app::handle_run_event(app, shell::RunEvent::exit_requested);
    EXPECT_TRUE(app.backend.calls.empty());
    EXPECT_FALSE(app.exit_code);
}

}  // namespace
}  // namespace tovira
