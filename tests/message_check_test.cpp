#include "shell/gtk/message_check.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/bridge.h"
#include "shell/gtk/glib_ptr.h"

#if defined(__SANITIZE_ADDRESS__)
// JavaScriptCore keeps its objects in memory of its own, which the leak check does not read, so
// what it allocates with malloc and points to from there looks lost. Our own allocations are
// still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libjavascriptcoregtk-4.1.so\n";
}
#endif

namespace tovira::shell::gtk {
namespace {

// Each message is built by a script, as a page's message arrives: a value in a script context,
// with the parts it shares still shared.
TEST(MessageCheck, RefusesDeepOrLargeMessagesBeforeTheyBecomeText) {
    struct Case {
        const char* name;
        const char* script;
        std::string refusal;  // empty: the message goes on
    };
    const Case cases[] = {
        {"a page call", R"(({cmd: "add_word", args: {word: "R&D", meaning: "x".repeat(1000)}}))",
         ""},
        {"nested to the limit",
         "(() => { let a = 0; for (let i = 0; i < 128; i++) a = [a]; return a; })()", ""},
        {"nested past the limit",
         "(() => { let a = 0; for (let i = 0; i < 129; i++) a = [a]; return a; })()",
         too_deep_refusal()},
        {"deeply nested",
         "(() => { let a = 0; for (let i = 0; i < 400000; i++) a = [a]; return a; })()",
         too_deep_refusal()},
        {"a cycle", "(() => { const a = {}; a.self = a; return a; })()", too_deep_refusal()},
        // Sixty levels within the depth limit, each holding the next one twice: a few hundred
        // bytes as values, 2^60 copies as text.
        {"shared parts",
         "(() => { let a = [0]; for (let i = 0; i < 60; i++) a = [a, a]; return a; })()",
         too_large_refusal()},
        // A view without a length of its own must not stop the count for what follows.
        {"a data view, then shared parts",
         "(() => { let a = [0]; for (let i = 0; i < 60; i++) a = [a, a];"
         " return [a, new DataView(new ArrayBuffer(8))]; })()",
         too_large_refusal()},
        {"a shared cycle", "(() => { const a = []; a.push(a, a); return a; })()",
         too_deep_refusal()},
        {"a long text", R"(({cmd: "add_word", args: {word: "x".repeat(5 * 1024 * 1024)}}))",
         too_large_refusal()},
        {"a long key", R"(({["k".repeat(5 * 1024 * 1024)]: 1}))", too_large_refusal()},
        {"a long array", "new Array(5 * 1024 * 1024).fill(0)", too_large_refusal()},
        {"a long text object", "new String(\"x\".repeat(5 * 1024 * 1024))", too_large_refusal()},
        {"a long typed array", "new Uint8Array(5 * 1024 * 1024)", too_large_refusal()},
    };
    // One machine for the whole run, as in the program: ending one runs JavaScriptCore's
    // clean-up through this program's own copy of a library function, which the undefined
    // behaviour checks cannot follow.
    static JSCVirtualMachine* machine = jsc_virtual_machine_new();
    for (const auto& c : cases) {
        GObjectPtr<JSCContext> context(jsc_context_new_with_virtual_machine(machine));
        GObjectPtr<JSCValue> value(jsc_context_evaluate(context.get(), c.script, -1));
        ASSERT_TRUE(value) << c.name;
        ASSERT_EQ(jsc_context_get_exception(context.get()), nullptr) << c.name;
        auto verdict = check_message_value(value.get());
        if (c.refusal.empty()) {
            EXPECT_TRUE(verdict) << c.name << ": " << verdict.error();
        } else {
            ASSERT_FALSE(verdict) << c.name;
            EXPECT_EQ(verdict.error(), c.refusal) << c.name;
        }
    }
}

}  // namespace
}  // namespace tovira::shell::gtk
