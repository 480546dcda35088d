#include <QDir>
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The application object makes this the main thread, where every decoder
// refuses to run; tests decode on threads of their own (MediaTestSupport.h).
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    qputenv("TMPDIR", sandbox.filePath(QStringLiteral("tmp")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", sandbox.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", sandbox.filePath(QStringLiteral("data")).toLocal8Bit());
    QDir().mkpath(sandbox.filePath(QStringLiteral("tmp")));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
