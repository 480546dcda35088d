#include "Vellory/Vellory.h"

#include <plist/plist.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vellory {

namespace {

// An Info.plist is a few kilobytes; anything far larger is not one, and libplist takes 32-bit sizes.
constexpr off_t kMaxInfoPlistSize = 16 * 1024 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<std::string> readSmallRegularFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> result;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxInfoPlistSize) {
        std::string data;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                data.clear();
                break;
            }
            if (n == 0) {
                result = std::move(data);
                break;
            }
            data.append(buffer, static_cast<size_t>(n));
            if (data.size() > static_cast<size_t>(kMaxInfoPlistSize))
                break;
        }
    }
    ::close(fd);
    return result;
}

struct PlistDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

} // namespace

std::optional<std::string> optionValue(const std::vector<std::string>& arguments, std::string_view option)
{
    // The whole list, element 0 included, as the launcher hands it over.
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == option) {
            if (i + 1 < arguments.size())
                return arguments[i + 1];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::int64_t leadingInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr std::int64_t maxValue = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t minValue = std::numeric_limits<std::int64_t>::min();
    // Accumulate towards the sign so that the minimum is representable.
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            if (value < (minValue + digit) / 10)
                return minValue;
            value = value * 10 - digit;
        } else {
            if (value > (maxValue - digit) / 10)
                return maxValue;
            value = value * 10 + digit;
        }
    }
    return value;
}

QNBackupVersion versionFromText(std::string_view text)
{
    QNBackupVersion version;
    std::int64_t* fields[] = {&version.majorVersion, &version.minorVersion, &version.patchVersion};
    size_t start = 0;
    for (std::int64_t* field : fields) {
        const size_t dot = text.find('.', start);
        *field = leadingInteger(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return version;
}

bool hasPathSuffix(std::string_view path, std::string_view suffix)
{
    if (suffix.empty() || path.size() < suffix.size() || !path.ends_with(suffix))
        return false;
    if (path.size() == suffix.size())
        return true;
    return path[path.size() - suffix.size() - 1] == '/';
}

std::string appendingPathComponent(std::string_view base, std::string_view component)
{
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    while (!component.empty() && component.front() == '/')
        component.remove_prefix(1);
    if (base.empty())
        return std::string(component);
    std::string joined(base);
    if (joined.back() != '/')
        joined += '/';
    joined += component;
    return joined;
}

bool existsAtPath(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> bundleVersionOfInfoPlist(const std::string& infoPlistPath)
{
    const std::optional<std::string> data = readSmallRegularFile(infoPlistPath);
    if (!data || data->empty())
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &raw);
    const PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    plist_t value = plist_dict_get_item(root.get(), "CFBundleVersion");
    if (!value)
        return std::nullopt;
    switch (plist_get_node_type(value)) {
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(value, &length);
        if (!text)
            return std::nullopt;
        return std::string(text, static_cast<size_t>(length));
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(value, &number);
        return std::to_string(static_cast<std::int64_t>(number));
    }
    default:
        return std::nullopt;
    }
}

int launchAndWait(const std::string& executable, const std::vector<std::string>& arguments)
{
    // A folder or a file nobody may execute is never handed to the loader.
    struct stat st {};
    if (executable.empty() || ::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
        || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 || ::access(executable.c_str(), X_OK) != 0)
        return kExitCannotStart;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the path is used as it stands, PATH is never searched.
    if (::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return kExitCannotStart;

    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid, &status, 0);
        if (waited == pid)
            break;
        if (waited < 0 && errno != EINTR)
            return kExitCannotStart;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return kExitCannotStart;
}

} // namespace vellory

Vellory::Vellory(std::vector<std::string> arguments, std::string helperAppPath)
    : m_arguments(std::move(arguments))
    , m_helperAppPath(std::move(helperAppPath))
{
    prepare();
}

Vellory& Vellory::defaultEraseAllData(const std::vector<std::string>& arguments, const std::string& helperAppPath)
{
    static std::once_flag once;
    static Vellory* instance = nullptr;
    std::call_once(once, [&] { instance = new Vellory(arguments, helperAppPath); });
    return *instance;
}

void Vellory::prepare()
{
    prepareBackupFilePath();
    prepareTargetDeviceID();
}

void Vellory::prepareBackupFilePath()
{
    const bool foundSystem = searchSystemBackupFilePath();
    const bool foundCustom = searchCustomBackupFilePath();
    if (!foundSystem && !foundCustom)
        return;
    backupVer(systemBackupFilePath, &systemBackupVersion);
    backupVer(customBackupFilePath, &customBackupVersion);
    isSystemBackupPriority = backupVerCompare(systemBackupVersion, customBackupVersion) != -1;
}

void Vellory::prepareTargetDeviceID()
{
    const std::optional<std::string> value = vellory::optionValue(m_arguments, "--target");
    if (value && !value->empty())
        targetDeviceID = *value;
}

bool Vellory::searchSystemBackupFilePath()
{
    const std::string path = vellory::appendingPathComponent(m_helperAppPath, AppleMobileBackupSubPath);
    if (!vellory::existsAtPath(path))
        return false;
    systemBackupFilePath = path;
    return true;
}

bool Vellory::searchCustomBackupFilePath()
{
    if (m_arguments.size() < 2)
        return false;
    const std::optional<std::string> value = vellory::optionValue(m_arguments, "-backuppath");
    if (!value || value->empty() || !vellory::existsAtPath(*value))
        return false;
    customBackupFilePath = *value;
    return true;
}

void Vellory::backupVer(const std::string& path, QNBackupVersion* outVer)
{
    if (!outVer)
        return;
    *outVer = QNBackupVersion{};
    if (path.empty() || !vellory::existsAtPath(path) || !vellory::hasPathSuffix(path, AppleMobileBackupSubPath))
        return;
    const std::string appFolder = path.substr(0, path.size() - std::string_view(AppleMobileBackupSubPath).size());
    const std::string infoPlist = vellory::appendingPathComponent(appFolder, "Contents/Info.plist");
    if (!vellory::existsAtPath(infoPlist))
        return;
    if (const std::optional<std::string> text = vellory::bundleVersionOfInfoPlist(infoPlist))
        *outVer = vellory::versionFromText(*text);
}

int Vellory::backupVerCompare(const QNBackupVersion& a, const QNBackupVersion& b)
{
    const std::int64_t left[] = {a.majorVersion, a.minorVersion, a.patchVersion};
    const std::int64_t right[] = {b.majorVersion, b.minorVersion, b.patchVersion};
    for (int i = 0; i < 3; ++i) {
        if (left[i] > right[i])
            return 1;
        if (left[i] < right[i])
            return -1;
    }
    return 0;
}

std::string Vellory::workBackupFilePath() const
{
    if (isSystemBackupPriority && !systemBackupFilePath.empty() && vellory::existsAtPath(systemBackupFilePath))
        return systemBackupFilePath;
    if (!customBackupFilePath.empty() && vellory::existsAtPath(customBackupFilePath))
        return customBackupFilePath;
    return {};
}

bool Vellory::isPrepared() const
{
    return !workBackupFilePath().empty() && !targetDeviceID.empty();
}

int Vellory::run()
{
    if (targetDeviceID.empty())
        return vellory::kExitNoTarget;
    const std::string executable = workBackupFilePath();
    if (executable.empty())
        return vellory::kExitNoBackupTool;
    return vellory::launchAndWait(executable, {"--erase", "--target", targetDeviceID});
}
