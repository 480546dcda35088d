#include "Kestrine/scan/QNExportFolder.h"

#include "platform/core/Localization.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Workspace.h"
#include "platform/data/Path.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/OpenPanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxNumber = 100000;

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Gives `temporary` the name `target` unless something already has it.
// 0 on success, else the errno (EEXIST: taken).
int renameNoReplace(const QByteArray& temporary, const QByteArray& target) {
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace rename: a hard link cannot replace either.
    if (::link(temporary.constData(), target.constData()) != 0)
        return errno;
    ::unlink(temporary.constData());
    return 0;
}

}  // namespace

// ---- QNExportFolder ---------------------------------------------------------------

QNExportFolder::QNExportFolder(QString defaultsKey, QStandardPaths::StandardLocation fallback)
    : defaultsKey_(std::move(defaultsKey)) {
    const QString remembered = platform::UserDefaults::standard().string(defaultsKey_);
    if (!remembered.isEmpty()) {
        exportRootDir_ = remembered;
    } else {
        exportRootDir_ = QStandardPaths::writableLocation(fallback);
        rootIsDefault_ = true;
    }
}

bool QNExportFolder::prepareExportDir(QWidget* parent) {
    // A panel opened on a folder that is not there cannot choose it. Only the
    // user's own default folder is made: a remembered one may be on a disk
    // that is away.
    if (rootIsDefault_ && !exportRootDir_.isEmpty() && !QFileInfo(exportRootDir_).isDir())
        QDir().mkpath(exportRootDir_);
    QString start = exportRootDir_;
    while (!start.isEmpty() && !QFileInfo(start).isDir()) {
        const QString up = QFileInfo(start).absolutePath();
        start = up == start ? QString() : up;
    }
    platform::OpenPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    options.canCreateDirectories = true;
    options.directory = start;
    const QStringList chosen = platform::OpenPanelPresenter::shared().runModal(options, parent);
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    exportRootDir_ = chosen.first();
    rootIsDefault_ = false;
    auto& defaults = platform::UserDefaults::standard();
    defaults.setValue(defaultsKey_, exportRootDir_);
    defaults.synchronize();
    makeDatedFolder(QDateTime::currentDateTime());
    return true;
}

QString QNExportFolder::datedFolderName(const QDateTime& now) {
    return now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

void QNExportFolder::makeDatedFolder(const QDateTime& now) {
    exportDir_ = QStringLiteral("%1/%2").arg(exportRootDir_, datedFolderName(now));
    if (!QFileInfo::exists(exportDir_) && !QFileInfo(exportDir_).isSymLink())
        QDir().mkpath(exportDir_);
}

bool QNExportFolder::reveal(QWidget* parent) const {
    if (exportRootDir_.isEmpty() || !QFileInfo::exists(exportRootDir_))
        return false;
    if (platform::Workspace::shared().revealInFileManager(exportDir_))
        return true;
    platform::Alert alert;
    alert.style = platform::AlertStyle::Informational;
    alert.messageText = platform::localizedString(QStringLiteral("exportFolder.openFailed.text"));
    alert.informativeText =
        platform::localizedString(QStringLiteral("exportFolder.openFailed.info")).arg(QDir::toNativeSeparators(exportDir_));
    platform::AlertPresenter::shared().runModal(alert, parent);
    return false;
}

// ---- QNExportWriter ---------------------------------------------------------------

QString QNExportWriter::numberedName(const QString& name, int number) {
    if (number <= 1)
        return name;
    const QString extension = platform::path::pathExtension(name);
    const QString suffix = QStringLiteral(" (%1)").arg(number);
    if (extension.isEmpty())
        return name + suffix;
    return name.left(name.size() - extension.size() - 1) + suffix + QLatin1Char('.') + extension;
}

std::optional<QString> QNExportWriter::reserveTemporary() const {
    // A random name of our own that nothing has: the copy creates it, and only
    // the rename without replacing gives it its real name.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name =
            QStringLiteral(".kestrine-export-%1.part").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const auto path = platform::path::safeJoin(folder_, name);
        if (!path)
            return std::nullopt;
        struct stat st {};
        if (::lstat(encoded(*path).constData(), &st) != 0 && errno == ENOENT)
            return path;
    }
    return std::nullopt;
}

std::optional<QString> QNExportWriter::publish(const QString& temporary, const QString& name) {
    const QByteArray from = encoded(temporary);
    for (int number = nextNumber_.value(name, 1); number <= kMaxNumber; ++number) {
        const auto target = platform::path::safeJoin(folder_, numberedName(name, number));
        if (!target)
            break;
        const int error = renameNoReplace(from, encoded(*target));
        if (error == 0) {
            nextNumber_.insert(name, number + 1);
            return target;
        }
        if (error != EEXIST)
            break;
    }
    return std::nullopt;
}

std::optional<QString> QNExportWriter::exportFile(const QString& name,
                                                  const std::function<bool(const QString& localPath)>& copy) {
    // Only a plain name may come in: nothing outside the folder, nothing that names it.
    if (name.contains(QLatin1Char('/')) || !platform::path::safeJoin(folder_, name) || !copy)
        return std::nullopt;
    const auto temporary = reserveTemporary();
    if (!temporary)
        return std::nullopt;
    std::optional<QString> published;
    if (copy(*temporary))
        published = publish(*temporary, name);
    if (!published)
        ::unlink(encoded(*temporary).constData());
    return published;
}
