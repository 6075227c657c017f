#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tokens/token_store.h"

namespace tovira::tokens {
inline void PrintTo(const Tokens& t, std::ostream* os) {
    *os << "{" << t.access << ", " << t.refresh << "}";
}
}  // namespace tovira::tokens

namespace tovira::testing {

// Each test keeps its keyring items under its own service name, so tests may run side by side
// in one keyring.
inline std::string service_for_this_test() {
    return std::string("com.tovira.test.") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

}  // namespace tovira::testing
