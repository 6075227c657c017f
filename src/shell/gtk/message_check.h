#pragma once

#include <jsc/jsc.h>

#include "common/result.h"

namespace tovira::shell::gtk {

// Refuses a page's message, as WebKit hands it over, that nests deeper than the bridge's depth
// limit or whose JSON text would be larger than its size limit. Runs before the message becomes
// text, with a loop of its own in the message's script context: nothing recursive runs on deep
// input, and parts the message shares (or cycles) count each time they would be printed, so a
// small message that expands to an endless text is refused instead of being walked or printed.
Result<void> check_message_value(JSCValue* value);

}  // namespace tovira::shell::gtk
