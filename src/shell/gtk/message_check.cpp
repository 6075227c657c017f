#include "shell/gtk/message_check.h"

#include "shell/bridge.h"
#include "shell/gtk/glib_ptr.h"

namespace tovira::shell::gtk {

namespace {

// Answers "deep", "large" or "". `size` is a lower bound of the JSON text's length; arrays,
// typed arrays and text objects add their length before their elements are listed, so a huge
// one is refused without building its list of keys.
constexpr const char* kShapeCheck = R"(
(function (value, depthLimit, sizeLimit) {
    let size = 0;
    const stack = [[value, 1]];
    while (stack.length > 0) {
        const [v, depth] = stack.pop();
        size += typeof v === "string" ? v.length + 2 : 1;
        if (size > sizeLimit) return "large";
        if (v === null || typeof v !== "object") continue;
        if (depth > depthLimit) return "deep";
        if (Array.isArray(v) || ArrayBuffer.isView(v) || v instanceof String) {
            size += v.length || 0;  // a DataView has none
            if (size > sizeLimit) return "large";
        }
        if (Array.isArray(v)) {
            for (let i = 0; i < v.length; i++) stack.push([v[i], depth + 1]);
            continue;
        }
        for (const key of Object.keys(v)) {
            size += key.length + 3;
            if (size > sizeLimit) return "large";
            stack.push([v[key], depth + 1]);
        }
    }
    return "";
}))";

}  // namespace

Result<void> check_message_value(JSCValue* value) {
    JSCContext* context = jsc_value_get_context(value);
    GObjectPtr<JSCValue> check(jsc_context_evaluate(context, kShapeCheck, -1));
    GObjectPtr<JSCValue> verdict(
        check ? jsc_value_function_call(check.get(), JSC_TYPE_VALUE, value, G_TYPE_DOUBLE,
                                        static_cast<double>(kMaxMessageDepth), G_TYPE_DOUBLE,
                                        static_cast<double>(kMaxMessageBytes), G_TYPE_NONE)
              : nullptr);
    jsc_context_clear_exception(context);
    GCharPtr text(verdict && jsc_value_is_string(verdict.get()) ? jsc_value_to_string(verdict.get())
                                                                : nullptr);
    if (!text) return std::unexpected(too_deep_refusal());  // the check itself failed
    const std::string_view answer(text.get());
    if (answer == "deep") return std::unexpected(too_deep_refusal());
    if (answer == "large") return std::unexpected(too_large_refusal());
    return {};
}

}  // namespace tovira::shell::gtk
