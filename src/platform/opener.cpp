/*
 * Opens an address with the desktop's default handler through GIO, turning a failed launch into an
 * error that carries GIO's message.
 */
#include "platform/opener.h"

#include <gio/gio.h>

namespace tovira::platform {

Result<void> GioOpener::open(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "the address could not be opened";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    return {};
}

}  // namespace tovira::platform
