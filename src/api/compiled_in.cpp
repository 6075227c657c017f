/*
 * Supplies the account server base URL fixed at build time.
 */
#include "api/client.h"

namespace tovira::api {

// Returns the TOVIRA_API_BASE_URL macro's text.
std::string_view compiled_in_base_url() { return TOVIRA_API_BASE_URL; }

}  // namespace tovira::api
