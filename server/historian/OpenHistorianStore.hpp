// Which store a history location names: "postgresql://..." or
// "postgres://..." a PostgreSQL database (libpq's connection URI), anything
// else an SQLite file. Pure; any thread.
#pragma once

#include "HistorianSettings.hpp"
#include "HistorianStore.hpp"

#include <memory>
#include <string>

namespace vxdemo {

/// Whether `location` is a PostgreSQL connection URI.
bool isPostgresLocation(const std::string& location);
/// `location` for messages and logs: a URI's password (user:PASSWORD@ or
/// password=PASSWORD) replaced by "***".
std::string historianLocation(const std::string& location);
/// A store on the settings' database: the writer's (readOnly false), or a
/// reader's. Throws HistorianStoreError.
std::unique_ptr<HistorianStore> openHistorianStore(const HistorianSettings& settings, bool readOnly);

}  // namespace vxdemo
