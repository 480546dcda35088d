#include "tests/support/TestSandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

bool enterTestSandbox(const QTemporaryDir& sandbox)
{
    if (!sandbox.isValid())
        return false;
    qputenv("TMPDIR", sandbox.filePath(QStringLiteral("tmp")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", sandbox.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", sandbox.filePath(QStringLiteral("data")).toLocal8Bit());
    QDir().mkpath(sandbox.filePath(QStringLiteral("tmp")));
    // Export windows make the user's Documents and Pictures folders when
    // missing: these are the sandbox's.
    const QString config = sandbox.filePath(QStringLiteral("config"));
    QDir().mkpath(config);
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    if (!dirs.open(QIODevice::WriteOnly))
        return false;
    dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1\"\nXDG_PICTURES_DIR=\"%2\"\n")
                   .arg(sandbox.filePath(QStringLiteral("Documents")), sandbox.filePath(QStringLiteral("Pictures")))
                   .toLocal8Bit());
    return true;
}
