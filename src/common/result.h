#pragma once

#include <expected>
#include <string>

namespace tovira {

// A result or the text of what went wrong.
template <class T = void>
using Result = std::expected<T, std::string>;

}  // namespace tovira
