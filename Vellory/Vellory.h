// Vellory: erases an attached device by running the platform's backup tool.
// Plain C++20 over POSIX and libplist; no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The platform's mobile-device support application, and the backup tool inside such an application.
inline constexpr char AppleMobileDeviceHelperFilePath[] =
    "/System/Library/PrivateFrameworks/MobileDevice.framework/Versions/A/AppleMobileDeviceHelper.app";
inline constexpr char AppleMobileBackupSubPath[] = "Contents/Resources/AppleMobileBackup";

struct QNBackupVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;

    friend bool operator==(const QNBackupVersion&, const QNBackupVersion&) = default;
};

namespace vellory {

// Exit statuses of the tool itself. When the backup tool ran, its own status is passed on instead
// (or 128 + the signal number when a signal ended it).
inline constexpr int kExitNoTarget = 64;     // no usable "--target" value
inline constexpr int kExitNoBackupTool = 69; // neither copy of the backup tool is present
inline constexpr int kExitCannotStart = 126; // the chosen copy is not an executable file, or failed to start

// The value after the first occurrence of `option` in `arguments` (searched from element 0,
// the program's path, on). nullopt when the option is absent or is the last argument; the
// value may be empty.
std::optional<std::string> optionValue(const std::vector<std::string>& arguments, std::string_view option);

// A signed integer from the leading characters: optional white space, an optional sign, digits.
// 0 when there are no digits; saturates at the limits of int64.
std::int64_t leadingInteger(std::string_view text);

// "12.4.1.7" -> 12.4.1; missing pieces are 0, further pieces ignored.
QNBackupVersion versionFromText(std::string_view text);

// True when `path` ends with `suffix` at a whole path component ("a/b" ends with "b", "ab" does not).
bool hasPathSuffix(std::string_view path, std::string_view suffix);

// Joins two paths with exactly one "/" between them.
std::string appendingPathComponent(std::string_view base, std::string_view component);

// Something (file, folder, the target of a symlink) exists at `path`.
bool existsAtPath(const std::string& path);

// The "CFBundleVersion" of an Info.plist in XML or binary form, as text (an integer value is
// written in decimal). nullopt when the file cannot be read, is not a dictionary or lacks the key.
std::optional<std::string> bundleVersionOfInfoPlist(const std::string& infoPlistPath);

// Starts `executable` with `arguments` (argv[0] is the executable's path; no shell, no PATH
// search) and waits for it. Answers its exit status, 128 + signal, or kExitCannotStart when it
// is not an executable regular file or could not be started.
int launchAndWait(const std::string& executable, const std::vector<std::string>& arguments);

} // namespace vellory

class Vellory {
public:
    // `arguments` is the process's argument list (element 0: the program's path).
    // `helperAppPath` is where the platform's support application lives; tests point it elsewhere.
    // The constructor prepares everything (paths, versions, target).
    explicit Vellory(std::vector<std::string> arguments,
                     std::string helperAppPath = AppleMobileDeviceHelperFilePath);

    // The process-wide instance, made once from the first call's arguments.
    static Vellory& defaultEraseAllData(const std::vector<std::string>& arguments,
                                        const std::string& helperAppPath = AppleMobileDeviceHelperFilePath);

    void prepare();
    void prepareBackupFilePath();
    void prepareTargetDeviceID();
    bool searchSystemBackupFilePath();
    bool searchCustomBackupFilePath();

    // Version of the copy at `path`, 0.0.0 when it cannot be read. Does nothing without `outVer`.
    static void backupVer(const std::string& path, QNBackupVersion* outVer);
    // 1 when a is newer, -1 when b is newer, 0 when equal.
    static int backupVerCompare(const QNBackupVersion& a, const QNBackupVersion& b);

    // The copy to run; empty when there is none.
    std::string workBackupFilePath() const;
    bool isPrepared() const;

    // Runs the chosen copy with "--erase", "--target", the identifier and waits for it.
    // Answers the process exit status (see vellory::kExit*).
    int run();

    bool isSystemBackupPriority = false;
    QNBackupVersion systemBackupVersion;
    QNBackupVersion customBackupVersion;
    std::string systemBackupFilePath; // empty: not found
    std::string customBackupFilePath; // empty: not found
    std::string targetDeviceID;       // empty: not given

private:
    std::vector<std::string> m_arguments;
    std::string m_helperAppPath;
};
