/*
 * Opens the SQLite database file and wraps the handle so that it is closed with the object, even
 * after a failed open.
 */
#include "db/connection.h"

#include <fmt/format.h>

namespace tovira::db {

Result<Connection> Connection::open(const std::string& path) {
    // sqlite3_open_v2 reads a C string, so an embedded nul would cut the path short; the path is
    // rejected with the nul's index instead.
    if (const auto nul = path.find('\0'); nul != std::string::npos) {
        return std::unexpected(fmt::format("nul byte found in provided data at position: {}", nul));
    }
    sqlite3* raw = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Connection connection(raw);  // owns the handle even when opening failed
    if (rc != SQLITE_OK) {
        // raw is null only when SQLite could not allocate a handle; then only the generic text for
        // the code is available.
        return std::unexpected(std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(raw, 1);
    if (sqlite3_busy_timeout(raw, 5000) != SQLITE_OK) {
        return std::unexpected(std::string(sqlite3_errmsg(raw)));
    }
    return connection;
}

}  // namespace tovira::db
