#include "tests/support/TestSandbox.h"

#include <QDir>
#include <QTemporaryDir>

bool enterTestSandbox(const QTemporaryDir& sandbox)
{
    if (!sandbox.isValid())
        return false;
    qputenv("TMPDIR", sandbox.filePath(QStringLiteral("tmp")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", sandbox.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", sandbox.filePath(QStringLiteral("data")).toLocal8Bit());
    QDir().mkpath(sandbox.filePath(QStringLiteral("tmp")));
    return true;
}
