#include "platform/data/TemporaryDirectory.h"

#include <QFile>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {

namespace {

// A folder counts as private only when it is a real folder (reached without
// following a symlink), owned by us, with no rights for group or others.
bool isPrivateFolder(const QByteArray& path, bool tighten)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && tighten && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0 && ::fstat(fd, &st) == 0;
    ok = ok && (st.st_mode & 0077) == 0;
    ::close(fd);
    return ok;
}

QString withSlash(const QByteArray& path)
{
    QString s = QFile::decodeName(path);
    if (!s.endsWith(u'/'))
        s.append(u'/');
    return s;
}

std::mutex fallbackMutex;
std::map<QByteArray, QByteArray>& fallbacks()
{
    static std::map<QByteArray, QByteArray> map;
    return map;
}

QByteArray defaultBase()
{
    const QByteArray env = qgetenv("TMPDIR");
    if (env.startsWith('/')) {
        struct stat st {};
        if (::stat(env.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return env;
    }
    return QByteArrayLiteral("/tmp");
}

}  // namespace

QString temporaryDirectoryIn(const QString& base)
{
    QByteArray b = QFile::encodeName(base);
    while (b.size() > 1 && b.endsWith('/'))
        b.chop(1);
    if (!b.startsWith('/') || b.contains('\0'))
        return QString();

    const QByteArray stem = (b == "/" ? QByteArray() : b) + "/kestrine-" + QByteArray::number(::geteuid());

    // The usual case: our own folder under the fixed name.
    if (::mkdir(stem.constData(), 0700) == 0) {
        if (isPrivateFolder(stem, /*tighten=*/true))
            return withSlash(stem);
    } else if (errno == EEXIST && isPrivateFolder(stem, /*tighten=*/false)) {
        return withSlash(stem);
    }

    // Something else holds the name: leave it alone and use a folder of our own
    // with an unpredictable name, kept for the rest of the process.
    std::lock_guard lock(fallbackMutex);
    auto it = fallbacks().find(b);
    if (it != fallbacks().end() && isPrivateFolder(it->second, false))
        return withSlash(it->second);

    QByteArray templ = stem + "-XXXXXX";
    if (!::mkdtemp(templ.data()) || !isPrivateFolder(templ, true)) {
        qWarning("No private temporary folder could be made under %s", b.constData());
        return QString();
    }
    qWarning("%s is not a private folder of this user; using %s", stem.constData(), templ.constData());
    fallbacks()[b] = templ;
    return withSlash(templ);
}

QString temporaryDirectory()
{
    return temporaryDirectoryIn(QFile::decodeName(defaultBase()));
}

}  // namespace platform
