#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "common/result.h"

namespace tovira::db {

// The one connection to the word book. Movable, not copyable; closes the database when destroyed.
// Opened without SQLite's own mutex: the caller serialises every use (one thread at a time).
class Connection {
  public:
    // Read-write, created if missing, URI names allowed, no SQLite mutex; then extended result
    // codes on and a 5000 ms busy timeout. The error is SQLite's message.
    static Result<Connection> open(const std::string& path);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;

    sqlite3* handle() const { return db_.get(); }

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };

    explicit Connection(sqlite3* db) : db_(db) {}

    std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace tovira::db
