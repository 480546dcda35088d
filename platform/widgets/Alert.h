#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace platform {

enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

// What a modal alert shows. With no buttons one "OK" button is shown.
struct Alert {
    AlertStyle style = AlertStyle::Warning;
    QString messageText;
    QString informativeText;
    QStringList buttons;
    // Optional extra view under the texts; the presenter takes ownership.
    QPointer<QWidget> accessoryView;
};

// Index returned by runModal when the alert is dismissed without a button.
inline constexpr int kAlertDismissed = -1;

// Runs alerts modally, centred on the window that raises them. Tests install
// their own presenter with setShared().
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Returns the 0-based index of the chosen button (kAlertDismissed when none).
    // `parent` may be nullptr (centred on the screen then).
    virtual int runModal(const Alert& alert, QWidget* parent) = 0;

    // The installed presenter (a QMessageBox one unless replaced).
    static AlertPresenter& shared();
    // Installs `presenter` (not owned); nullptr restores the default.
    static void setShared(AlertPresenter* presenter);
};

// The default presenter, over QMessageBox.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    int runModal(const Alert& alert, QWidget* parent) override;
};

// Moves `child` (keeping its size) so that its frame is centred on `parent`'s
// frame, and makes it visible; nothing when either is nullptr.
void centerWindowOn(QWidget* parent, QWidget* child);

}  // namespace platform
