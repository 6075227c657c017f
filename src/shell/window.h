#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tovira::shell {

// How a window is created: the subset of creation options this program uses. Sizes are the
// inner size in logical pixels.
struct WindowOptions {
    std::string label;
    std::string url = "index.html";
    std::string title;
    double width = 800;
    double height = 600;
    bool resizable = true;
    bool center = false;
    bool visible = true;
    bool focus = true;
};

// Reads the page's window options (`label` required; unknown options are ignored).
Result<WindowOptions> window_options_from_json(const nlohmann::json& options);

// The address a window loads for its `url` option. A path names one of the app's pages under
// `origin` ("about.html", "/settings"; "index.html" is the origin's root, where the main page's
// router expects "/"), and so does an address at `origin` itself. Any other address (one with a
// scheme of its own) is no page of ours: the error names it.
Result<std::string> page_address(std::string_view url, std::string_view origin);

// A size in logical pixels as the toolkit's whole pixels: the fraction dropped, sizes beyond
// the int range held at its ends (a page may ask for any number).
int whole_pixels(double logical);

// The toolkit side of windows, addressed by label. The GTK shell implements it; tests use
// doubles. Called on the main thread only.
class WindowBackend {
  public:
    virtual ~WindowBackend() = default;
    virtual Result<void> create(const WindowOptions& options) = 0;
    virtual Result<void> unminimize(std::string_view label) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> hide(std::string_view label) = 0;
    virtual Result<void> focus(std::string_view label) = 0;
    // A close request: it goes through the window-event handler, which may turn it into a hide.
    virtual Result<void> close(std::string_view label) = 0;
    virtual Result<void> eval(std::string_view label, const std::string& script) = 0;
};

// The open windows by label, in creation order. Every operation on an unknown label fails
// without reaching the backend.
class Windows {
  public:
    explicit Windows(WindowBackend& backend) : backend_(backend) {}

    Result<void> create(const WindowOptions& options);
    // The backend reports here when a window is gone for good.
    void forget(std::string_view label);

    bool contains(std::string_view label) const;
    const std::vector<std::string>& labels() const { return labels_; }

    Result<void> unminimize(std::string_view label);
    Result<void> show(std::string_view label);
    Result<void> hide(std::string_view label);
    Result<void> focus(std::string_view label);
    Result<void> close(std::string_view label);
    Result<void> eval(std::string_view label, const std::string& script);

  private:
    Result<void> known(std::string_view label) const;

    WindowBackend& backend_;
    std::vector<std::string> labels_;
};

}  // namespace tovira::shell
