/*
 * Turns the program's arguments into an Options value and derives from it what the start needs.
 * parseCommandLine() walks the arguments once, checks each number against its own range as it is
 * read, and checks how options fit together only after the last argument, so their order on the
 * command line does not matter. An unusable argument ends the parse with UsageError, whose text is
 * written for the user. The functions after it take the finished Options: one looks at the modes
 * of secret files, two choose where the databases go when no option says so. Nothing is kept
 * between calls.
 */
#include "CommandLine.hpp"

#include "MqttSettings.hpp"
#include "OpenHistorianStore.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace vxdemo {

namespace {

// The whole text must be the number: strtol stops at the first character it cannot use, so "80x"
// leaves `end` at the 'x' and is refused. Both bounds are inclusive.
long parseInteger(const std::string& option, const std::string& text, long min, long max) {
    // strtol sets errno when the number overflows but does not clear it on success, so a value
    // left by an earlier call would make a good number look out of range.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol returns 0 for it with `end` at the terminator, which
    // would pass wherever 0 is in range, as for --port.
    if (text.empty() || *end != '\0' || errno != 0 || v < min || v > max) {
        throw UsageError(option + ": expected a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", got '" + text + "'");
    }
    return v;
}

// Ten significant digits without trailing zeros: 3600.0 gives "3600" and 0.01 gives "0.01", where
// std::to_string would give "3600.000000". The limit of 1000000 buckets also prints in full, not
// as "1e+06".
std::string formatSeconds(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// The lower bound of 1 keeps Options::rate's 0, which stands for the model's own rate, out of
// reach of the option: "--rate 0" is refused.
double parseRate(const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // strtod accepts "nan" and "inf". NaN compares false with both bounds, so the range test alone
    // would let it through. Overflow such as "1e999" comes back infinite and is refused here too,
    // which is why errno is not consulted.
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 1 || v > 1000) {
        throw UsageError("--rate: expected steps per second from 1 to 1000, got '" + text + "'");
    }
    return v;
}

// Works as parseRate() does, with the caller's inclusive bounds. Fractions and exponents are fine
// ("1.5e3" is 1500). The message repeats at most 64 characters of the text, so a huge argument
// does not flood it.
double parseSeconds(const std::string& option, const std::string& text, double min, double max) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < min || v > max) {
        throw UsageError(option + ": expected seconds from " + formatSeconds(min) + " to " + formatSeconds(max) +
                         ", got '" + text.substr(0, 64) + "'");
    }
    return v;
}

}  // namespace

// File names are only stored here; whether the files exist is not looked at. A repeated option
// overwrites its earlier value, except --allow-host, which adds to a list. --help does not end the
// parse: a bad argument after it still throws.
Options parseCommandLine(const std::vector<std::string>& args, const std::string& defaultPluginPath) {
    Options o;
    o.pluginPath = defaultPluginPath;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasInlineValue = false;
        // Only arguments that begin with "--" are split, and at the first '=', so a value may
        // itself contain '=': "--users=a=b" gives the value "a=b". "--model=" counts as having a
        // value, the empty one, and does not reach for the next argument.
        if (arg.compare(0, 2, "--") == 0) {
            std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }
        // Gives the inline value, or else takes the following argument by advancing the loop's own
        // `i`. A branch must therefore call it once at most when it wants one value; a second call
        // would swallow the next option. The following argument is taken as it stands, even when
        // it starts with "--": "--model --help" names a model file "--help".
        auto next = [&]() -> std::string {
            if (hasInlineValue) return value;
            if (i + 1 >= args.size()) throw UsageError(arg + ": missing value");
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--plugin") {
            o.pluginPath = next();
        } else if (arg == "--model") {
            o.modelFile = next();
        } else if (arg == "--save-to") {
            o.saveTo = next();
        } else if (arg == "--state-dir") {
            o.stateDir = next();
            if (o.stateDir.empty()) throw UsageError("--state-dir: missing directory");
        } else if (arg == "--bind") {
            o.bindAddress = next();
            if (o.bindAddress.empty()) throw UsageError("--bind: missing address");
        } else if (arg == "--port") {
            // The range also makes the cast from long to int lossless. The same holds for the
            // other casts of parseInteger() results below, so a wider range there needs a look at
            // the field's type.
            o.port = static_cast<int>(parseInteger("--port", next(), 0, 65535));
        } else if (arg == "--rate") {
            o.rate = parseRate(next());
        } else if (arg == "--allow-host") {
            std::string host = next();
            if (host.empty()) throw UsageError("--allow-host: missing host name");
            o.extraHosts.push_back(host);
        } else if (arg == "--mqtt") {
            o.mqttUrl = next();
            try {
                // Called for its checks alone: the result is dropped and the text itself is kept
                // in the options.
                parseMqttUrl(o.mqttUrl);
            } catch (const MqttUrlError& e) {
                // The text may hold a password the user typed: not echoed.
                throw UsageError(std::string("--mqtt: ") + e.what());
            }
        } else if (arg == "--mqtt-ca") {
            o.mqttCaFile = next();
            if (o.mqttCaFile.empty()) throw UsageError("--mqtt-ca: missing file name");
        } else if (arg == "--mqtt-password-file") {
            o.mqttPasswordFile = next();
            if (o.mqttPasswordFile.empty()) throw UsageError("--mqtt-password-file: missing file name");
        } else if (arg == "--mqtt-allow-plain-password") {
            o.mqttAllowPlainPassword = true;
        } else if (arg == "--mqtt-password") {
            // Recognised only to be refused with the alternatives, which the plain "unknown
            // option" message would not give. The value is neither read nor repeated.
            throw UsageError("--mqtt-password: a password never goes on the command line (everyone on the machine can "
                             "read it there); use --mqtt-password-file FILE or the environment variable "
                             "VX_MQTT_PASSWORD");
        } else if (arg == "--hash-password") {
            o.hashPassword = true;
        } else if (arg == "--users") {
            o.usersFile = next();
        } else if (arg == "--api-token-file") {
            o.apiTokenFile = next();
        } else if (arg == "--tls-cert") {
            o.tlsCert = next();
        } else if (arg == "--tls-key") {
            o.tlsKey = next();
        } else if (arg == "--audit-db") {
            o.auditFile = next();
        } else if (arg == "--alarm-db") {
            o.alarmFile = next();
        } else if (arg == "--shelve-max-hours") {
            o.shelveMaxHours = static_cast<int>(parseInteger(arg, next(), 1, 168));
        } else if (arg == "--audit-retention-days") {
            o.auditRetentionDays = static_cast<int>(parseInteger(arg, next(), 1, 36500));
        } else if (arg == "--journal-queue-mib") {
            o.journalQueueMiB = static_cast<int>(parseInteger(arg, next(), 1, 1024));
        } else if (arg == "--journal-recover") {
            o.journalRecover = true;
        } else if (arg == "--journal-spill-mib") {
            // The upper bound is 1048576 MiB, which is 1 TiB. Zero is allowed here, unlike for the
            // queue, because it turns the spill file off.
            o.journalSpillMiB = parseInteger(arg, next(), 0, 1024L * 1024);
        } else if (arg == "--session-idle-minutes") {
            o.sessionIdleMinutes = static_cast<int>(parseInteger(arg, next(), 1, 24 * 60));
        } else if (arg == "--session-max-age-hours") {
            o.sessionMaxAgeHours = static_cast<int>(parseInteger(arg, next(), 1, 24 * 30));
        } else if (arg == "--history-recent") {
            o.historyRecentSeconds = parseSeconds(arg, next(), 1, kMaxHistoryRecentSeconds);
        } else if (arg == "--history-long") {
            o.historyLongSeconds = parseSeconds(arg, next(), 1, kMaxHistoryLongSeconds);
        } else if (arg == "--history-bucket") {
            // The lower bound of 0.01 also keeps the divisor of the bucket count below away from
            // zero.
            o.historyBucketSeconds = parseSeconds(arg, next(), 0.01, 86400);
        } else if (arg == "--history-db") {
            o.historyDb = next();
            if (o.historyDb.empty()) throw UsageError("--history-db: give a file, a postgresql:// address, or off");
            // Not echoed: it holds a password.
            if (historianLocation(o.historyDb) != o.historyDb) {
                // A location that historianLocation() changes is taken to carry a password, so the
                // text must come back exactly equal to be accepted.
                throw UsageError("--history-db: a password never goes on the command line (everyone on the machine "
                                 "can read it); use --history-db-password-file FILE or PGPASSFILE");
            }
        } else if (arg == "--history-db-password-file") {
            o.historyDbPasswordFile = next();
            if (o.historyDbPasswordFile.empty()) throw UsageError("--history-db-password-file: missing file name");
        } else if (arg == "--server-name") {
            o.serverName = next();
            // "::" is kept out because it separates the server's name from the series' name in a
            // shared database. The cast matters where char is signed: bytes of UTF-8 letters would
            // be negative there, compare below 0x20 and be refused as control characters.
            if (o.serverName.empty() || o.serverName.size() > 64 || o.serverName.find("::") != std::string::npos ||
                std::any_of(o.serverName.begin(), o.serverName.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
                throw UsageError("--server-name: 1 to 64 characters without control characters or \"::\"");
            }
        } else if (arg == "--history-raw-keep") {
            o.historyRawKeepSeconds = parseSeconds(arg, next(), 60, 366 * 86400.0);
        } else if (arg == "--history-1s-keep") {
            o.historySecondKeepSeconds = parseSeconds(arg, next(), 60, 3660 * 86400.0);
        } else if (arg == "--history-1m-keep") {
            // The ".0" makes the product a double: 36600 * 86400 is 3162240000, more than a 32-bit
            // int can hold. The four keep times are each held to their own range only; no order
            // among them is demanded.
            o.historyMinuteKeepSeconds = parseSeconds(arg, next(), 3600, 36600 * 86400.0);
        } else if (arg == "--history-1h-keep") {
            o.historyHourKeepSeconds = parseSeconds(arg, next(), 86400, 36600 * 86400.0);
        } else if (arg == "--ws-frame-deadline") {
            o.wsFrameDeadlineSeconds = parseSeconds(arg, next(), 0.5, 300);
        } else if (arg == "--ws-deflate") {
            const std::string v = next();
            if (v != "on" && v != "off") throw UsageError("--ws-deflate: expected on or off, not '" + v.substr(0, 64) + "'");
            o.wsDeflate = v == "on";
        } else if (arg == "--feeds-per-address") {
            o.feedsPerAddress = static_cast<int>(parseInteger(arg, next(), 1, 500));
        } else if (arg == "--password" || arg == "--api-token") {
            // A secret on the command line is visible to every user of the machine.
            throw UsageError(arg + ": secrets are not taken as arguments; use --hash-password (reads standard input) "
                                   "or --api-token-file FILE");
        } else {
            // Words without dashes end here too, as there are no positional arguments. Since `arg`
            // was cut at its '=', a mistyped option is named without its value.
            throw UsageError("unknown option '" + arg.substr(0, 64) + "' (see --help)");
        }
        if (hasInlineValue && (arg == "--help" || arg == "-h" || arg == "--hash-password" ||
                               arg == "--mqtt-allow-plain-password")) {
            throw UsageError(arg + ": takes no value");
        }
    }
    // From here on the defaults take part in the checks as well as the values given.
    if (o.tlsCert.empty() != o.tlsKey.empty()) throw UsageError("--tls-cert and --tls-key go together");
    // "--history-long 30" alone is refused, because the recent span is still its default of 60 s.
    if (o.historyLongSeconds < o.historyRecentSeconds) {
        throw UsageError("--history-long (" + formatSeconds(o.historyLongSeconds) +
                         " s) must be at least --history-recent (" + formatSeconds(o.historyRecentSeconds) + " s)");
    }
    // A bucket exactly as long as the span is allowed and gives a single bucket.
    if (o.historyBucketSeconds > o.historyLongSeconds) {
        throw UsageError("--history-bucket (" + formatSeconds(o.historyBucketSeconds) +
                         " s) must not be longer than --history-long (" + formatSeconds(o.historyLongSeconds) + " s)");
    }
    // The defaults give 3600 / 5 = 720 buckets. The longest span, 2678400 s, passes with 5 s
    // buckets (535680) but not with 1 s buckets (2678400). The message rounds up, so a part of a
    // bucket is reported as a whole one.
    if (o.historyLongSeconds / o.historyBucketSeconds > kMaxHistoryBuckets) {
        throw UsageError("--history-long / --history-bucket gives " +
                         formatSeconds(std::ceil(o.historyLongSeconds / o.historyBucketSeconds)) +
                         " buckets per series; at most " + formatSeconds(kMaxHistoryBuckets) +
                         " (choose a wider bucket)");
    }
    return o;
}

// Stops at the first file found open, in the order of this table, so a user with several such
// files meets them one start at a time. A new option that names a secret file needs a row here.
// stat() follows symbolic links: the mode judged is the target's.
std::string secretFileRefusal(const Options& o) {
    const std::pair<const char*, const std::string*> secrets[] = {
        {"--users", &o.usersFile},
        {"--api-token-file", &o.apiTokenFile},
        {"--tls-key", &o.tlsKey},
        {"--mqtt-password-file", &o.mqttPasswordFile},
        {"--history-db-password-file", &o.historyDbPasswordFile},
    };
    for (const auto& s : secrets) {
        const std::string& file = *s.second;
        struct stat st {};
        if (file.empty() || ::stat(file.c_str(), &st) != 0) continue;
        // Readable by others, the secret is theirs; writable, they choose it.
        if ((st.st_mode & 077) == 0) continue;
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits, so a regular file's 0100640 prints as "0640". Four digits and the terminator fit
        // the buffer.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        // Mode 0640 reads "its group", 0604 "others" and 0644 "its group and others". The
        // conditionals need their parentheses, because + binds tighter than ?:.
        return file + " (" + s.first + ") is open to " + ((st.st_mode & 070) ? "its group" : "others") +
               ((st.st_mode & 070) && (st.st_mode & 007) ? " and others" : "") + " (mode " + mode +
               "); it holds a secret: chmod 600 " + file;
    }
    return {};
}

// Defaults and ranges are written out by hand: a change to an initialiser in Options or to a bound
// in parseCommandLine() has to be repeated here.
std::string usageText() {
    return "usage: vx_hmi_server [options]\n"
           "  --model FILE       load this model file instead of the embedded demo model\n"
           "  --save-to FILE     where \"save\" writes the model (default: the --model file)\n"
           "  --state-dir DIR    where save writes its temporary file (default: beside the\n"
           "                     save file); must be on the save file's file system\n"
           "  --port N           HTTP port (default 8080; 0 picks a free port)\n"
           "  --bind ADDRESS     listening address (default 127.0.0.1, loopback only)\n"
           "  --allow-host NAME  also accept requests whose Host header names NAME:PORT\n"
           "  --rate HZ          simulation steps per second (default: the model's, else 50)\n"
           "  --plugin PATH      the plug-in module to load (default: the one installed or\n"
           "                     built with this program, found relative to it)\n"
           "  --mqtt URL         MQTT broker, mqtt://HOST:PORT or mqtts://HOST:PORT (over the model's)\n"
           "  --mqtt-ca FILE     certificates (PEM) to trust for an mqtts:// broker\n"
           "  --mqtt-password-file FILE  the broker password's file (else $VX_MQTT_PASSWORD); it goes\n"
           "                     only to the --mqtt broker, and only over mqtts://\n"
           "  --mqtt-allow-plain-password  let the password go to an mqtt:// (plain TCP) broker\n"
           "  --users FILE       users, password hashes and roles; every request then needs a login\n"
           "  --tls-cert FILE    serve HTTPS and WSS with this certificate (PEM) ...\n"
           "  --tls-key FILE     ... and this private key (PEM)\n"
           "  --api-token-file FILE  a bearer token that may run scripts (POST /api/script)\n"
           "  --audit-db FILE    the audit journal (SQLite; default with --users: audit.sqlite beside it)\n"
           "  --alarm-db FILE    the alarm journal (SQLite; default: the audit journal, else NAME.alarms.sqlite\n"
           "                     beside the model file; none for the embedded model)\n"
           "  --shelve-max-hours N  the longest an alarm may be shelved, 1 to 168 (default 8)\n"
           "  --audit-retention-days N  journal rows kept this long (default 90)\n"
           "  --journal-queue-mib N  rows waiting for a journal's disk, at most (default 16 MiB each)\n"
           "  --journal-recover  a damaged journal is moved aside (FILE.corrupt-TIME) and a new one started\n"
           "  --journal-spill-mib N  then kept in FILE.spill beside the journal, at most (default 1024; 0: none)\n"
           "  --session-idle-minutes N  a session ends after this long unused (default 15)\n"
           "  --session-max-age-hours N a session ends this long after login (default 8)\n"
           "  --history-recent S every sample of every series this far back in memory (default 60 s)\n"
           "  --history-long S   min/max/last per bucket this far back in memory (default 3600 s)\n"
           "  --history-bucket S the memory's long history's bucket width (default 5 s)\n"
           "  --history-db FILE  the history database (SQLite; default NAME.history.sqlite beside the\n"
           "                     model file, or in --state-dir; off: memory only), or a PostgreSQL\n"
           "                     database several servers share: postgresql://USER@HOST:PORT/DB\n"
           "  --history-db-password-file FILE  the PostgreSQL password's first line (or PGPASSFILE)\n"
           "  --server-name NAME this server's name for its series in a shared database (default: the\n"
           "                     host name); another's series read as NAME::series\n"
           "  --history-raw-keep S  every sample kept in the database this long (default 86400 s)\n"
           "  --history-1s-keep S   1 s buckets kept this long (default 604800 s, a week)\n"
           "  --history-1m-keep S   1 min buckets kept this long (default 31536000 s, a year)\n"
           "  --history-1h-keep S   1 h buckets kept this long (default 315360000 s, ten years)\n"
           "  --ws-frame-deadline S  a browser's WebSocket frame, once begun, must be whole within this\n"
           "                     (default 10 s; the connection is closed with 1008 otherwise)\n"
           "  --ws-deflate on|off  compress the browsers' WebSocket messages when they offer it\n"
           "                     (permessage-deflate; default on)\n"
           "  --feeds-per-address N  live feeds one client address may hold (1 to 500, default 64;\n"
           "                     raise it for many screens behind one address)\n"
           "  --hash-password    read a password from standard input, print its Argon2id hash\n"
           "  --help             this text\n"
           "Standard input takes script lines: call NAME ARGS..., set_param H NAME VALUE,\n"
           "get_param H NAME, set NAME VALUE, blocks, save, reload, quit (see README).\n";
}

std::string historyDatabasePath(const Options& o) {
    if (o.historyDb == "off") return std::string();
    if (!o.historyDb.empty()) return o.historyDb;
    // The file saved to goes before the file loaded, so the database stays with the copy of the
    // model that this server writes.
    const std::string& model = o.saveTo.empty() ? o.modelFile : o.saveTo;
    if (model.empty()) return o.stateDir.empty() ? std::string() : o.stateDir + "/demo.history.sqlite";
    const std::size_t slash = model.rfind('/');
    const std::size_t dot = model.rfind('.');
    // The dot must belong to the file's name, not to a folder: "/a.b/plant" has its only dot
    // before the last slash and stays whole. After a slash, a leading dot does not start an
    // extension either, so "/a/.plant" stays whole too. "/srv/plant.v2.json" loses only ".json".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                                 ? model.substr(0, dot)
                                 : model;
    if (o.stateDir.empty()) return stem + ".history.sqlite";
    // Only the name moves to the state folder, not the model's folder: "/srv/plant.json" with the
    // state folder "/var/hmi" gives "/var/hmi/plant.history.sqlite".
    return o.stateDir + "/" + (slash == std::string::npos ? stem : stem.substr(slash + 1)) + ".history.sqlite";
}

// The order of the tests is the rule: a file named by the user wins even with --users, and --users
// wins over the default beside the model. Unlike the history, the alarm journal does not move to
// --state-dir.
std::string alarmDatabasePath(const Options& o) {
    if (!o.alarmFile.empty()) return o.alarmFile;
    if (!o.usersFile.empty()) return std::string();
    const std::string& model = o.saveTo.empty() ? o.modelFile : o.saveTo;
    if (model.empty()) return std::string();
    // The same stem rule as in historyDatabasePath(); change both together, or one model's two
    // databases get different names. "/srv/plant.json" gives "/srv/plant.alarms.sqlite".
    const std::size_t slash = model.rfind('/');
    const std::size_t dot = model.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                                 ? model.substr(0, dot)
                                 : model;
    return stem + ".alarms.sqlite";
}

}  // namespace vxdemo
