/*
 * Wraps one prepared SQLite statement. prepare creates it on a connection, bind fills numbered
 * parameters, step or execute runs it, and the column readers turn the current row into values.
 * Error texts are either SQLite's latest message for the connection or the formatted type and
 * UTF-8 texts from the column readers. The statement keeps the raw connection pointer, so the
 * Connection must outlive it.
 */
#include "db/statement.h"

#include <fmt/format.h>

#include "common/utf8.h"

namespace tovira::db {

namespace {

// These names are used in the column-type error text. Any code not listed, in practice
// SQLITE_BLOB, is named Blob.
const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_NULL:
            return "Null";
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        default:
            return "Blob";
    }
}

}  // namespace

Result<Statement> Statement::prepare(Connection& db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    // The wrapper is built before rc is checked, so a statement created by a failed prepare is
    // still finalised, and error() can read the connection's message.
    Statement statement(db.handle(), stmt);
    if (rc != SQLITE_OK) return std::unexpected(statement.error());
    return statement;
}

// This is the connection's most recent message, so it must be read before any other call on that
// connection replaces it.
std::string Statement::error() const { return sqlite3_errmsg(db_); }

Result<> Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) {
        return std::unexpected(error());
    }
    return {};
}

Result<> Statement::bind(int index, std::string_view value) {
    // A null pointer would bind NULL; an empty text must stay text.
    const char* data = value.data() != nullptr ? value.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view only needs to live for the
    // duration of this call.
    if (sqlite3_bind_text64(stmt_.get(), index, data, value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        return std::unexpected(error());
    }
    return {};
}

Result<bool> Statement::step() {
    switch (sqlite3_step(stmt_.get())) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            return false;
        default:
            return std::unexpected(error());
    }
}

// Any result rows are stepped past and ignored. sqlite3_changes64 reports the rows changed by the
// last completed INSERT, UPDATE or DELETE on the connection.
Result<std::int64_t> Statement::execute() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
    }
    return sqlite3_changes64(db_);
}

std::string Statement::invalid_column_type(int index) const {
    return fmt::format("Invalid column type {} at index: {}, name: {}",
                       storage_class_name(sqlite3_column_type(stmt_.get(), index)), index,
                       sqlite3_column_name(stmt_.get(), index));
}

Result<std::int64_t> Statement::column_i64(int index) const {
    // No conversion is done: a REAL or a TEXT holding digits fails, for example with "Invalid
    // column type Real at index: 4, name: times_shown".
    if (sqlite3_column_type(stmt_.get(), index) != SQLITE_INTEGER) {
        return std::unexpected(invalid_column_type(index));
    }
    return sqlite3_column_int64(stmt_.get(), index);
}

Result<bool> Statement::column_bool(int index) const {
    auto value = column_i64(index);
    if (!value) return std::unexpected(std::move(value.error()));
    // Any nonzero integer reads as true. A non-integer fails with the column-type text.
    return *value != 0;
}

Result<std::string> Statement::column_text(int index) const {
    if (sqlite3_column_type(stmt_.get(), index) != SQLITE_TEXT) {
        return std::unexpected(invalid_column_type(index));
    }
    // The text is fetched before its byte count, so the count describes the text form. A null
    // pointer for empty text is read as "".
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), index));
    std::string_view text(data ? data : "", size);
    // Invalid bytes stored in the database fail the read instead of being replaced.
    if (auto bad = utf8::validate(text)) {
        return std::unexpected(fmt::format("Conversion error from type Text at index: {}, {}",
                                           index, utf8::describe(*bad)));
    }
    return std::string(text);
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
    // Only NULL gives an empty optional; every other storage class follows column_text's rules.
    if (sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL) return std::nullopt;
    auto text = column_text(index);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

}  // namespace tovira::db
