#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/guarded.h"
#include "db/connection.h"
#include "db/store.h"

namespace tovira::testing {

using SharedConnection = std::shared_ptr<Guarded<db::Connection>>;

// A word book at `path` with its schema and seed settings row, behind the shared mutex.
inline SharedConnection open_word_book(const std::filesystem::path& path) {
    auto opened = db::Connection::open(path.string());
    if (!opened) {
        ADD_FAILURE() << opened.error();
        return nullptr;
    }
    if (auto ready = db::init(*opened); !ready) ADD_FAILURE() << ready.error();
    return std::make_shared<Guarded<db::Connection>>(std::move(*opened));
}

// Raw SQL for setting up cases the store's own operations cannot produce.
inline void exec_sql(Guarded<db::Connection>& connection, const std::string& sql) {
    auto db = connection.lock();
    ASSERT_TRUE(db) << db.error();
    char* message = nullptr;
    const int rc = sqlite3_exec((*db)->handle(), sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

// A holder that fails while holding the lock leaves the value poisoned for good.
template <class T>
void poison(Guarded<T>& guarded) {
    try {
        auto held = guarded.lock();
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(guarded.is_poisoned());
}

}  // namespace tovira::testing
