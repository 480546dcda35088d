#include "Kestrine/shell/AppDelegate.h"
#include "Kestrine/shell/KestrineMainMenu.h"
#include "Kestrine/managers/QNRemovePhotos.h"
#include "Kestrine/scan/QNRemoveJunk.h"
#include "Kestrine/scan/QNScanResource.h"
#include "Kestrine/privatedata/QNPrivateDataSheetsInstaller.h"
#include "frameworks/QNBackupCleaner/QNBackupCleanerFramework.h"
#include "frameworks/QNPelmara/QNPelmara.h"
#include "platform/core/Localization.h"
#include "platform/widgets/Window.h"

#include <QApplication>
#include <QIcon>
#include <QMenuBar>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrine"));
    QApplication::setOrganizationName(QStringLiteral("Kestrine"));
    QApplication::setApplicationVersion(QStringLiteral(KESTRINE_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/appLogo.png")));
    // The tables are written in English, which serves every locale without texts of its own.
    platform::installTranslations();

    QNPelmara::installDefaultPelmaraDelegate();
    QNBackupCleanerFramework::installDefaultBackupCleaner();
    QNScanResource::registerWithLauncher();
    QNRemoveJunk::registerWithLauncher();
    QNRemovePhotos::registerWithLauncher();
    QNPrivateDataSheetsInstaller::install();

    platform::Window window;
    AppDelegate delegate(&window);
    installMainMenu(window.menuBar(), &delegate);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });

    delegate.applicationWillFinishLaunching();
    window.show();
    delegate.applicationDidFinishLaunching();

    const int status = app.exec();
    // The termination steps have run. The timer worker may still sit in its
    // run loop until its next tick, so the process ends here instead of
    // tearing Qt down under it.
    std::fflush(nullptr);
    std::_Exit(status);
}
