#pragma once

#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/WindowController.h"

#include <QPointer>

#include <memory>

#include <QLabel>
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
namespace Ui { class QNFindiPhoneWarning; }

// The locating-service warning: the service must be off before private data
// can be erased. Ends with -1002 (Try again) or -1001 (Cancel, close, device
// gone). It hears the device's disconnection from creation on.
class QNFindiPhoneWarning : public platform::WindowController {
    Q_OBJECT
public:
    QNFindiPhoneWarning();
    ~QNFindiPhoneWarning() override;

    void slotTryAgain();
    void slotCancel();
    void slotClosefromBtnClose();
    // The common ending: the sheet parent ends this sheet with `code`.
    void closeMyWindow(int code);

    QPointer<QLabel> imgFindiPhone;
    QPointer<platform::Label> txtTooltip;
    QPointer<platform::Label> txtFindIPhoneLink;
    QPointer<platform::Label> txtFindiPhoneToolTips;
    QPointer<platform::Button> btnTryAgain;
    QPointer<platform::Button> btnCancel;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Main-thread side of the "dddd" observation.
    void deviceDidDisconnectedEx();

    platform::LifeToken life_ = platform::makeLifeToken();
    std::unique_ptr<Ui::QNFindiPhoneWarning> ui_;
    platform::Observation disconnected_;
};
