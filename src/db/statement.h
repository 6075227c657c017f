#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/connection.h"

// Prepared statements and column reads for the store. Internal to src/db.
namespace tovira::db {

// One prepared statement, finalised when destroyed.
class Statement {
  public:
    static Result<Statement> prepare(Connection& db, std::string_view sql);

    Result<> bind(int index, std::int64_t value);
    Result<> bind(int index, std::string_view value);

    // True when a row is ready, false when the statement is done.
    Result<bool> step();

    // Steps to the end; the result is the number of rows the statement changed.
    Result<std::int64_t> execute();

    // Column reads with the store's rules: integers only from integers, text only from valid
    // UTF-8 text, NULL only where the field is optional.
    Result<std::int64_t> column_i64(int index) const;
    Result<bool> column_bool(int index) const;
    Result<std::string> column_text(int index) const;
    Result<std::optional<std::string>> column_optional_text(int index) const;

  private:
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };

    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

    std::string error() const;
    std::string invalid_column_type(int index) const;

    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

}  // namespace tovira::db
