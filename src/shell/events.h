#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tovira::shell {

// Sends a named event with a JSON payload to every page that listens for it. Callable from any
// thread; delivery to the pages happens on the main thread.
class EventEmitter {
  public:
    virtual ~EventEmitter() = default;
    virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
};

}  // namespace tovira::shell
