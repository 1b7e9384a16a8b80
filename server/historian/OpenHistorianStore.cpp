/*
 * Chooses the store from the location's prefix, and masks the passwords of a PostgreSQL URI for
 * display without touching the settings that are used to connect.
 */
#include "OpenHistorianStore.hpp"

#include "PostgresStore.hpp"
#include "SqliteStore.hpp"

namespace vxdemo {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool isPostgresLocation(const std::string& location) {
    return startsWith(location, "postgresql://") || startsWith(location, "postgres://");
}

std::string historianLocation(const std::string& location) {
    if (!isPostgresLocation(location)) return location;
    std::string out = location;
    // user:password@host: the authority ends at the first '/', '?' or '#'.
    const std::size_t scheme = out.find("://") + 3;
    const std::size_t authorityEnd = out.find_first_of("/?#", scheme);
    const std::size_t at = out.rfind('@', authorityEnd == std::string::npos ? out.size() : authorityEnd);
    if (at != std::string::npos && at >= scheme) {
        const std::size_t colon = out.find(':', scheme);
        if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
    // ?password=... among the parameters.
    for (std::size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
        // Counts only as a whole parameter name, directly after '?' or '&'; the search then goes
        // on one character further.
        if (p == 0 || (out[p - 1] != '?' && out[p - 1] != '&')) continue;
        const std::size_t value = p + 9;
        const std::size_t end = out.find_first_of("&#", value);
        out.replace(value, (end == std::string::npos ? out.size() : end) - value, "***");
    }
    return out;
}

std::unique_ptr<HistorianStore> openHistorianStore(const HistorianSettings& settings, bool readOnly) {
    if (isPostgresLocation(settings.path)) {
        // readOnly has no effect here: a reader's PostgreSQL connection is opened just like the
        // writer's.
        return std::make_unique<PostgresStore>(settings.path, settings.server, settings.password);
    }
    return std::make_unique<SqliteStore>(settings.path, settings.server, readOnly);
}

}  // namespace vxdemo
