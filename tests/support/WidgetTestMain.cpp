#include "platform/core/Localization.h"
#include "tests/support/TestSandbox.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Widgets run offscreen with English texts, in a sandbox of this run (the
// scans' scratch and ".backup_" included).
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    if (!enterTestSandbox(sandbox))
        return 2;
    QApplication app(argc, argv);
    platform::installTranslations(QStringLiteral(":/i18n"), QLocale(QLocale::English));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
