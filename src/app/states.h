#pragma once

#include <memory>

#include "common/guarded.h"
#include "db/connection.h"

namespace tovira::app {

// The one database connection behind its mutex. Copies share it; the reminder thread holds the
// bare pointer.
struct DbState {
    std::shared_ptr<Guarded<db::Connection>> connection;

    explicit DbState(std::shared_ptr<Guarded<db::Connection>> shared)
        : connection(std::move(shared)) {}
    explicit DbState(db::Connection opened)
        : connection(std::make_shared<Guarded<db::Connection>>(std::move(opened))) {}
};

}  // namespace tovira::app
