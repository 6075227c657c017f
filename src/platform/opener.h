#pragma once

#include "shell/opener.h"

namespace tovira::platform {

// Opens an address with the desktop's default handler (GIO).
class GioOpener final : public shell::UrlOpener {
  public:
    Result<void> open(const std::string& url) override;
};

}  // namespace tovira::platform
