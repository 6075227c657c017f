#include "shell/links.h"

namespace tovira::shell {

bool opens_in_browser(const LinkClick& click) {
    if (click.mouse_button != 1 || click.alt_or_super) return false;
    if (!(click.new_window || click.control_or_shift)) return false;
    for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
        if (click.uri.starts_with(scheme)) return true;
    }
    return false;
}

}  // namespace tovira::shell
