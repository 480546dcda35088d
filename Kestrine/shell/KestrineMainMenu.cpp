#include "Kestrine/shell/KestrineMainMenu.h"

#include "Kestrine/shell/AppDelegate.h"
#include "platform/core/Localization.h"
#include "platform/core/Updater.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

QMenu* installMainMenu(QMenuBar* menuBar, AppDelegate* delegate)
{
    if (!menuBar)
        return nullptr;
    QMenu* appMenu = menuBar->addMenu(platform::localizedString(QStringLiteral("menu.application.title")));
    appMenu->setObjectName(QStringLiteral("applicationMenu"));

    QAction* check = appMenu->addAction(AppDelegate::kCheckUpdatesMenuTitle);
    check->setObjectName(QStringLiteral("checkForUpdatesAction"));
    check->setMenuRole(QAction::ApplicationSpecificRole);
    QObject::connect(check, &QAction::triggered, menuBar, [] {
        platform::Updater::shared().checkForUpdates();
    });

    appMenu->addSeparator();
    QAction* quit = appMenu->addAction(platform::localizedString(QStringLiteral("menu.quit.title")));
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    if (delegate) {
        QObject::connect(quit, &QAction::triggered, delegate, [delegate] { delegate->terminate(); });
    }
    return appMenu;
}
