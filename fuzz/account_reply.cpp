// A reply body from the account server through every reader the client uses on it: the four
// envelope readers with their records, and the error-message reader. What the program passes
// on (the signed-in user, the update notice) is written out and must be JSON.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api/records.h"
#include "check.h"
#include "user/flows.h"
#include "user/user.h"
#include "version/app_configs.h"
#include "version/update_check.h"

namespace {

using namespace tovira;

std::string dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// One text per reader: what it read, in a form that compares, or its error.
template <class T, class Write>
std::string outcome(const Result<api::Envelope<T>>& read, Write write, bool& any_read) {
    any_read = any_read || read.has_value();
    if (!read) {
        fuzz::require_error_text(read.error(), "an unreadable reply says so");
        return "error: " + read.error();
    }
    nlohmann::ordered_json out = {{"success", read->success}};
    out["message"] = read->message ? nlohmann::ordered_json(*read->message) : nullptr;
    out["data"] = read->data ? write(*read->data) : nlohmann::ordered_json(nullptr);
    const std::string text = dump(out);
    fuzz::require_json(text, "a read reply writes out as JSON");
    return text;
}

std::string read_all(std::string_view body, bool& any_read) {
    std::string all;
    all += outcome(api::read_sign_in_envelope(body), [](const api::SignInData& d) {
        return nlohmann::ordered_json{d.accessToken, d.refreshToken};
    }, any_read);
    all += outcome(api::read_refresh_envelope(body), [](const api::RefreshData& d) {
        return nlohmann::ordered_json(d.accessToken);
    }, any_read);
    all += outcome(api::read_me_envelope(body), [](const api::MeData& d) {
        // What `get_user_data` later hands the page.
        const std::string user = dump(user::write_user_json(user::user_from_profile(d.userData)));
        fuzz::require_json(user, "the signed-in user writes out as JSON");
        return nlohmann::ordered_json(user);
    }, any_read);
    all += outcome(api::read_app_configs_envelope(body), [](const version::AppConfigs& d) {
        const std::string notice = dump(version::write_app_configs_json(d));
        fuzz::require_json(notice, "the update notice writes out as JSON");
        // The update check compares the announced version with its own.
        return nlohmann::ordered_json{notice, version::is_newer(d.latestVersion)};
    }, any_read);
    const auto message = api::parse_message(body);
    if (message) fuzz::require(!utf8::validate(*message), "an error message is valid UTF-8");
    all += message ? "message: " + *message : "no message";
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    bool any_read = false;
    const std::string first = read_all(body, any_read);
    // The envelope readers are strict: a body they accept is one JSON document.
    if (any_read) {
        fuzz::require(nlohmann::json::accept(body), "only a JSON body is read", body);
    }
    fuzz::require(read_all(body, any_read) == first, "the same reply reads the same", body);
    return 0;
}
