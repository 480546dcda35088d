#pragma once

class AppDelegate;
class QMenu;
class QMenuBar;

// The application menu: "Check for Updates..." (retitled from its key at
// launch) and Quit, which runs the termination steps before the loop ends.
QMenu* installMainMenu(QMenuBar* menuBar, AppDelegate* delegate);
