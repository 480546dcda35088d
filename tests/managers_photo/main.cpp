#include "platform/core/Localization.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The scratch folder of the scans lives in a temporary folder of this run.
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toUtf8());
    QApplication app(argc, argv);
    platform::installTranslations(QStringLiteral(":/i18n"), QLocale(QLocale::English));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
