#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    platform::installTranslations(QStringLiteral(":/i18n"), QLocale(QLocale::English));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Deferred releases of sheets run now, not while the application object
    // is being torn down.
    for (int i = 0; i < 3; ++i) {
        platform::dispatch::drainMainQueue();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return status;
}
