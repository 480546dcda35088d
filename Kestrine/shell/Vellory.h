#pragma once

#include "Kestrine/shell/QNFeatureSheets.h"
#include "Kestrine/shell/QNWarningBeforeDeletePanel.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/WindowController.h"

#include <QPointer>

#include <memory>

#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include "Kestrine/shell/QNRingProgressBarView.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
namespace Ui { class Vellory; }

// The erase-all sheet (window controller of the application; unrelated to the
// command-line tool of the same name). Shows the device's storage, asks for
// the typed confirmation, has the device framework erase the device and
// follows it through its restart. Ends with -1000 however it closes.
class Vellory : public platform::WindowController, public QNFeatureSheet {
    Q_OBJECT
public:
    enum class State { Idle, Confirming, Erasing, Waiting, Done };

    Vellory();
    ~Vellory() override;

    platform::WindowController* sheetWindowController() override { return this; }
    // Leaving through the launcher is a Back.
    void endAsBack() override { closeWindow(); }

    void clickErase();
    void launchWarningBeforeDeletePanel();
    // The confirmation sheet ended with `code`; only -1000 goes on to erase.
    virtual void warningBeforeDeletePanelDidEnd(int code);
    void startEraseNowOnMainThread();
    void doErase();
    void closeWindow();
    void slotEraseThoroughly();
    void updateDiskInfoUI();

    State state() const;
    // The view shown now: mainView, nextProcess or eraseThoroughly.
    QWidget* contentView() const;
    // Which guards this sheet has raised and not yet lowered.
    bool raisedForbidDisconnected() const { return raisedFrdd_; }
    bool raisedForbidConnected() const { return raisedFrdc_; }
    bool isAnimating(QLabel* imageView) const;
    bool isProgressRunning() const { return progressRunning_; }

    bool isErasing = false;
    std::shared_ptr<QNWarningBeforeDeletePanel> warningBeforeDeletePanel;
    QPointer<QWidget> mainView;
    QPointer<QWidget> nextProcess;
    QPointer<QWidget> eraseThoroughly;

    // Main view outlets.
    QPointer<platform::Label> mLabelTotal;
    QPointer<platform::Label> mLabelUsed;
    QPointer<platform::Label> mLabelFree;
    QPointer<platform::Label> mLabelDeviceInfo;
    QPointer<QNRingProgressBarView> mRingProgressBar;
    QPointer<platform::Label> txtEraseAllData;
    QPointer<platform::Label> txtEraseAllDataTips;
    QPointer<platform::Label> disableFindiPhone;
    QPointer<platform::Button> btnClose;
    QPointer<platform::Button> btnErase;
    // Waiting view.
    QPointer<platform::Label> nextProcessTooltip;
    QPointer<platform::Label> txtNextProcess;
    QPointer<QProgressBar> nextProcessProgess;
    QPointer<QLabel> nextProcessImg;
    // Done view.
    QPointer<platform::Label> txtEraseThoroughly;
    QPointer<platform::Label> txtSetupDeviceTips;
    QPointer<QLabel> doneImgView;
    QPointer<platform::Button> btnDone;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Main-thread sides of the "dddd" and "ddcd" observations.
    void deviceDidDisconnectedEx();
    void deviceDidConnectedEx();
    void setContentView(QWidget* view);
    void setAnimating(QLabel* imageView, bool on);
    void buildTexts();
    void buildFindiPhoneAdvice();
    // Posts "ardd" / "ardc" for the guards still raised.
    void lowerGuards();

    platform::LifeToken life_ = platform::makeLifeToken();
    std::unique_ptr<Ui::Vellory> ui_;
    QPointer<QStackedWidget> stack_;
    platform::Observation connected_;
    platform::Observation disconnected_;
    bool raisedFrdd_ = false;
    bool raisedFrdc_ = false;
    bool progressRunning_ = false;
};
