#include "platform/core/Localization.h"
#include "tests/support/TestSandbox.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, the scans' scratch folder and the export folders of this run only.
    QTemporaryDir sandbox;
    if (!enterTestSandbox(sandbox))
        return 1;
    QApplication app(argc, argv);
    platform::installTranslations(QStringLiteral(":/i18n"), QLocale(QLocale::English));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
