// The arguments of every application command as the page sends them (the `args` object of a
// page call), through the dispatcher's argument readers, `GetWordsParams` included, and the
// word book behind them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "models/models.h"
#include "session.h"

namespace {

using namespace tovira;

// Reads first, then writes, so the compared replies never list a word written by the same run
// (its creation time comes from the clock). The network commands are refused before their
// arguments without a task runtime, and are left out.
constexpr std::array kCommands = {
    "get_words",   "get_topics",  "get_settings", "get_user_data", "get_pending_update",
    "toggle_topic", "add_word",   "update_word",  "delete_word",   "update_settings",
};

std::vector<Result<std::string>> run(const nlohmann::json& args) {
    fuzz::Session session;
    std::vector<Result<std::string>> replies;
    for (const char* command : kCommands) replies.push_back(session.call(command, args));
    // Whatever the writes stored is read back and written out as JSON.
    auto topics = session.call("get_topics", nlohmann::json::object());
    fuzz::require(topics.has_value(), "topics list after any writes", topics ? "" : topics.error());
    for (const auto& topic : nlohmann::json::parse(*topics)) {
        (void)session.call("get_words", {{"params",
                                          {{"topicId", topic["id"]},
                                           {"sortField", "meaning"},
                                           {"sortDirection", "desc"},
                                           {"search", nullptr}}}});
    }
    return replies;
}

// A query read once reads the same from either of its forms.
void check_params(const nlohmann::json& value) {
    const auto params = models::read_get_words_params(value);
    if (!params) {
        fuzz::require_error_text(params.error(), "a refused word-list query says why");
        return;
    }
    const nlohmann::json search =
        params->search ? nlohmann::json(*params->search) : nlohmann::json(nullptr);
    const nlohmann::json object = {{"topicId", params->topic_id},
                                   {"sortField", params->sort_field},
                                   {"sortDirection", params->sort_direction},
                                   {"search", search}};
    const nlohmann::json array = {params->topic_id, params->sort_field, params->sort_direction,
                                  search};
    fuzz::require(models::read_get_words_params(object) == params,
                  "a query reads the same in object form", value.dump());
    fuzz::require(models::read_get_words_params(array) == params,
                  "a query reads the same in array form", value.dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto args = nlohmann::json::parse(text, nullptr, false);
    if (args.is_discarded()) return 0;

    check_params(args);
    if (args.is_object() && args.contains("params")) check_params(args["params"]);

    const auto first = run(args);
    fuzz::require(run(args) == first, "the same arguments give the same replies", text);
    return 0;
}
