#pragma once

#include <string>

namespace tovira::shell {

// Shows a system notification on behalf of the application. Implementations must be safe to
// call from any thread.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void show(const std::string& title, const std::string& body) = 0;
};

}  // namespace tovira::shell
