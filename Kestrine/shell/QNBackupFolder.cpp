#include "Kestrine/shell/QNBackupFolder.h"

#include "platform/data/Path.h"
#include "platform/data/TemporaryDirectory.h"

#include <QFileInfo>

namespace QNBackupFolder {

QString path() {
    const QString tmp = platform::temporaryDirectory();
    if (tmp.isNull())
        return {};
    return tmp + QStringLiteral(".backup_");
}

bool remove() {
    const QString tmp = platform::temporaryDirectory();
    if (tmp.isNull())
        return true;
    const QString folder = tmp + QStringLiteral(".backup_");
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return true;
    return platform::path::removeTreeConfined(tmp, folder);
}

}  // namespace QNBackupFolder
