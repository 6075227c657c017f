#pragma once

#include <string>

#include "common/result.h"

namespace tovira::shell {

// Opens an address in the user's default application for it (a browser for web pages).
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    virtual Result<void> open(const std::string& url) = 0;
};

}  // namespace tovira::shell
