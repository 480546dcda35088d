#include "platform/data/Path.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform::path {

namespace {

// Collapses runs of "/" and drops a trailing "/" (but keeps "/" itself).
QString fixSlashes(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        if (c == u'/' && out.endsWith(u'/'))
            continue;
        out.append(c);
    }
    if (out.size() > 1 && out.endsWith(u'/'))
        out.chop(1);
    return out;
}

// Index of the "." that starts the extension within a fixed path, or -1.
// The dot must lie in the last component and not be its first character.
qsizetype extensionDot(const QString& fixed)
{
    const qsizetype slash = fixed.lastIndexOf(u'/');
    const qsizetype start = slash + 1;
    const QStringView last = QStringView(fixed).mid(start);
    if (last == u"..")
        return -1;
    for (qsizetype i = fixed.size() - 1; i > start; --i) {
        if (fixed.at(i) == u'.')
            return i;
    }
    return -1;
}

bool hasBadComponent(const QString& relative)
{
    if (relative.isEmpty() || relative.contains(QChar(0)))
        return true;
    for (const QString& part : relative.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return true;
    }
    return false;
}

QString rootWithoutSlash(const QString& root)
{
    QString r = fixSlashes(root);
    return r == u"/" ? QString() : r;
}

}  // namespace

QString lastPathComponent(const QString& path)
{
    const QString f = fixSlashes(path);
    if (f.isEmpty() || f == u"/")
        return f;
    return f.mid(f.lastIndexOf(u'/') + 1);
}

QString pathExtension(const QString& path)
{
    const QString f = fixSlashes(path);
    const qsizetype dot = extensionDot(f);
    return dot < 0 ? QStringLiteral("") : f.mid(dot + 1);
}

QString stringByDeletingPathExtension(const QString& path)
{
    const QString f = fixSlashes(path);
    const qsizetype dot = extensionDot(f);
    return dot < 0 ? f : f.left(dot);
}

QString stringByDeletingLastPathComponent(const QString& path)
{
    const QString f = fixSlashes(path);
    if (f.isEmpty() || f == u"/")
        return f;
    const qsizetype slash = f.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral("");
    if (slash == 0)
        return QStringLiteral("/");
    return f.left(slash);
}

QString stringByAppendingPathComponent(const QString& path, const QString& component)
{
    if (path.isEmpty())
        return fixSlashes(component);
    if (component.isEmpty())
        return fixSlashes(path);
    return fixSlashes(path + u'/' + component);
}

QString stringByAppendingPathExtension(const QString& path, const QString& extension)
{
    const QString f = fixSlashes(path);
    if (f.isEmpty() || f == u"/" || extension.contains(u'/'))
        return QString();
    return f + u'.' + extension;
}

std::optional<QString> safeJoin(const QString& root, const QString& untrusted)
{
    if (root.isEmpty() || root.contains(QChar(0)))
        return std::nullopt;
    if (untrusted.startsWith(u'/') || hasBadComponent(untrusted))
        return std::nullopt;
    return rootWithoutSlash(root) + u'/' + untrusted;
}

std::optional<QString> safeJoinDevicePath(const QString& root, const QString& devicePath)
{
    if (devicePath.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    while (i < devicePath.size() && devicePath.at(i) == u'/')
        ++i;
    const QString rest = devicePath.mid(i);
    if (rest.isEmpty()) {
        if (root.isEmpty() || root.contains(QChar(0)))
            return std::nullopt;
        return fixSlashes(root);
    }
    return safeJoin(root, rest);
}

bool isLexicallyInside(const QString& root, const QString& path)
{
    if (root.isEmpty() || path.isEmpty() || root.contains(QChar(0)) || path.contains(QChar(0)))
        return false;
    const QString r = fixSlashes(root);
    const QString p = fixSlashes(path);
    if (p == r)
        return true;
    const QString prefix = r == u"/" ? r : r + u'/';
    if (!p.startsWith(prefix))
        return false;
    return !hasBadComponent(p.mid(prefix.size()));
}

std::optional<QString> exactFileName(const QByteArray& name)
{
    const QString decoded = QString::fromUtf8(name);
    if (decoded.toUtf8() != name)
        return std::nullopt;
    return decoded;
}

std::optional<QStringList> exactFolderNames(const QString& folder)
{
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return std::nullopt;
    QStringList names;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        if (const auto name = exactFileName(raw))
            names.append(*name);
    }
    ::closedir(d);
    names.sort();
    return names;
}

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept { std::swap(fd_, o.fd_); return *this; }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
private:
    int fd_;
};

Fd openDirNoFollow(int parent, const std::string& name)
{
    return Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

struct FolderID {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderID&) const = default;
};

bool folderID(int fd, FolderID& id)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Removes everything inside the folder open as `top`; never enters a symlink.
// Any depth: one folder is open at a time, and the way back up goes through
// ".." checked against the folder that was left, so a tree moved meanwhile
// ends the walk instead of leading it elsewhere.
bool removeContents(int top)
{
    struct Level {
        FolderID parent;
        std::string name;  // of the current folder in its parent
    };
    std::vector<Level> levels;
    std::vector<FolderID> stuck;  // folders that could not be emptied
    Fd current(::dup(top));
    if (!current.ok())
        return false;
    bool ok = true;
    for (;;) {
        FolderID here;
        if (!folderID(current.get(), here))
            return false;
        const int dupFd = ::dup(current.get());
        if (dupFd < 0)
            return false;
        DIR* d = ::fdopendir(dupFd);
        if (!d) {
            ::close(dupFd);
            return false;
        }
        ::rewinddir(d);
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);

        bool descended = false;
        for (const std::string& n : names) {
            struct stat st {};
            if (::fstatat(current.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    ok = false;
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                if (::unlinkat(current.get(), n.c_str(), 0) != 0 && errno != ENOENT)
                    ok = false;
                continue;
            }
            const FolderID childID{st.st_dev, st.st_ino};
            if (std::find(stuck.begin(), stuck.end(), childID) != stuck.end())
                continue;
            if (::unlinkat(current.get(), n.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
                continue;  // already empty
            Fd child = openDirNoFollow(current.get(), n);
            FolderID opened;
            if (!child.ok() || !folderID(child.get(), opened) || !(opened == childID)) {
                ok = false;
                stuck.push_back(childID);
                continue;
            }
            levels.push_back({here, n});
            current = std::move(child);
            descended = true;
            break;
        }
        if (descended)
            continue;
        if (levels.empty())
            return ok;
        // This folder is as empty as it gets: back to its parent, then remove it.
        const Level level = levels.back();
        levels.pop_back();
        Fd parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        FolderID parentID;
        if (!parent.ok() || !folderID(parent.get(), parentID) || !(parentID == level.parent))
            return false;
        if (::unlinkat(parent.get(), level.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            ok = false;
            stuck.push_back(here);
        }
        current = std::move(parent);
    }
}

}  // namespace

bool removeTreeConfined(const QString& root, const QString& path)
{
    if (!isLexicallyInside(root, path))
        return false;
    const QString r = fixSlashes(root);
    const QString p = fixSlashes(path);

    // The root is trusted and may itself be reached through a symlink.
    Fd current(::open(QFile::encodeName(r).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.ok())
        return errno == ENOENT;

    if (p == r) {
        if (!removeContents(current.get()))
            return false;
        return ::rmdir(QFile::encodeName(r).constData()) == 0 || errno == ENOENT;
    }

    const QString prefix = r == u"/" ? r : r + u'/';
    const QStringList parts = p.mid(prefix.size()).split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const std::string name = QFile::encodeName(parts.at(i)).toStdString();
        struct stat st {};
        if (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (S_ISLNK(st.st_mode))
            return false;  // never walk through a link
        if (!S_ISDIR(st.st_mode))
            return true;   // nothing can exist below a plain file
        Fd next = openDirNoFollow(current.get(), name);
        if (!next.ok())
            return false;
        current = std::move(next);
    }

    const std::string leaf = QFile::encodeName(parts.last()).toStdString();
    struct stat st {};
    if (::fstatat(current.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        Fd dir = openDirNoFollow(current.get(), leaf);
        if (!dir.ok() || !removeContents(dir.get()))
            return false;
        return ::unlinkat(current.get(), leaf.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    }
    return ::unlinkat(current.get(), leaf.c_str(), 0) == 0 || errno == ENOENT;
}

}  // namespace platform::path
