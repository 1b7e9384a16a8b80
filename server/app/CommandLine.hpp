// Command-line options of the demo host.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vxdemo {

struct Options {
    std::string pluginPath;                ///< the plug-in module to dlopen
    std::string modelFile;                 ///< empty: the embedded demo model
    std::string saveTo;                    ///< empty: save to modelFile
    std::string stateDir;                  ///< empty: save's temporary file goes beside the save file
    std::string bindAddress = "127.0.0.1";
    int port = 8080;                       ///< 0 picks a free port
    double rate = 0;                       ///< steps per second; 0: the model's rate
    std::vector<std::string> extraHosts;   ///< further names accepted in the Host header
    std::string mqttUrl;                   ///< --mqtt: the broker, over the model file's
    std::string mqttCaFile;                ///< --mqtt-ca: certificates to trust for mqtts://
    std::string mqttPasswordFile;          ///< --mqtt-password-file: the password's first line
    bool mqttAllowPlainPassword = false;   ///< the password may go over mqtt:// (no TLS)
    bool help = false;
    bool hashPassword = false;             ///< read a password on stdin, print its hash, exit
    // Access control (see docs/access-control.md).
    std::string usersFile;                 ///< empty: the single local user
    std::string apiTokenFile;
    std::string tlsCert, tlsKey;
    std::string auditFile;                 ///< empty with usersFile: audit.sqlite beside it
    std::string alarmFile;                 ///< empty: see alarmDatabasePath()
    int auditRetentionDays = 90;
    int shelveMaxHours = 8;  ///< --shelve-max-hours: the longest shelve of any alarm
    int journalQueueMiB = 16;  ///< each journal's queue of rows waiting for the disk
    long journalSpillMiB = 1024;  ///< then each journal's spill file (0: none)
    bool journalRecover = false;  ///< --journal-recover: a damaged journal is moved aside, not refused
    int sessionIdleMinutes = 15;
    int sessionMaxAgeHours = 8;
    // History (see docs/history.md).
    double historyRecentSeconds = 60;      ///< --history-recent: every sample this far back, in memory
    double historyLongSeconds = 3600;      ///< --history-long: min/max/last per bucket this far back, in memory
    double historyBucketSeconds = 5;       ///< --history-bucket: the memory's long tier's bucket width
    std::string historyDb;                 ///< --history-db: "off", a file, postgresql://..., or empty: see historyDatabasePath()
    std::string historyDbPasswordFile;     ///< --history-db-password-file: the PostgreSQL password's first line
    std::string serverName;                ///< --server-name: this server's series' in a shared database (default: the host name)
    double historyRawKeepSeconds = 86400;          ///< --history-raw-keep: every sample, in the database
    double historySecondKeepSeconds = 7 * 86400;   ///< --history-1s-keep: 1 s buckets, in the database
    double historyMinuteKeepSeconds = 365 * 86400; ///< --history-1m-keep: 1 min buckets, in the database
    double historyHourKeepSeconds = 3650 * 86400;  ///< --history-1h-keep: 1 h buckets, in the database
    double wsFrameDeadlineSeconds = 10;    ///< --ws-frame-deadline: a begun WebSocket frame must be whole by then
    bool wsDeflate = true;                 ///< --ws-deflate: answer a browser's permessage-deflate offer
    int feedsPerAddress = 64;              ///< --feeds-per-address: live feeds (/ws) one client address may hold
};

/// A command line that cannot be used; the text says what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Parses the arguments after the program name. Throws UsageError.
Options parseCommandLine(const std::vector<std::string>& args, const std::string& defaultPluginPath);

/// Longest --history-recent (seconds), --history-long (seconds) and most
/// buckets per series in the long tier: the bounds keep one series' memory
/// within tens of megabytes at the highest step rate.
constexpr double kMaxHistoryRecentSeconds = 3600;
constexpr double kMaxHistoryLongSeconds = 31 * 86400;
constexpr double kMaxHistoryBuckets = 1000000;

/// Empty when every secret file the options name (--users, --api-token-file,
/// --tls-key, --mqtt-password-file) is closed to group and others; else the
/// first that is not, with its option, mode and the fix, for the refusal at
/// start. A file that cannot be examined is left to the option's own reader.
std::string secretFileRefusal(const Options& options);

/// The history database: --history-db FILE, none for --history-db off,
/// else NAME.history.sqlite beside the model's save file (in --state-dir
/// when given), or demo.history.sqlite in --state-dir for the embedded
/// model. Empty: the history is in memory only.
std::string historyDatabasePath(const Options& options);

/// The --help text.
std::string usageText();

/// The alarm journal's own file: --alarm-db, else (without --users, whose
/// audit journal then holds it) NAME.alarms.sqlite beside the file the
/// model is saved to. Empty: the audit journal's database, or none (the
/// embedded model and no --save-to).
std::string alarmDatabasePath(const Options& options);

}  // namespace vxdemo
