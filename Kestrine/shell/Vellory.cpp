#include "Kestrine/shell/Vellory.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNDeviceStorage.h"
#include "Kestrine/shell/QNHyperLinkString.h"
#include "Kestrine/shell/QNRingProgressBarView.h"
#include "Kestrine/shell/QNSheetButtonStyle.h"
#include "Kestrine/shell/QNWaitingPicture.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/SheetCodes.h"

#include "ui_Vellory.h"

#include <QProgressBar>
#include <QStackedWidget>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

const QString kTable = QStringLiteral("EraseAllData");
QString tr_(const char* key, const QString& table = {}) {
    return platform::localizedString(QString::fromLatin1(key), table);
}

}  // namespace

Vellory::Vellory() {
    // The events may come on any thread; a released sheet hears nothing more.
    connected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceConnected, nullptr, life_,
                                               [this](const platform::Notification&) { deviceDidConnectedEx(); });
    disconnected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { deviceDidDisconnectedEx(); });
}

Vellory::~Vellory() {
    life_.reset();
    connected_.remove();
    disconnected_.remove();
    // No guard outlives the sheet.
    QNCommonUtilities::postAllowRevcDeviceDisconnected();
    QNCommonUtilities::postAllowRevcDeviceConnected();
}

QWidget* Vellory::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::Vellory>();
    ui_->setupUi(w);
    stack_ = ui_->viewStack;
    mainView = ui_->mainView;
    nextProcess = ui_->nextProcess;
    eraseThoroughly = ui_->eraseThoroughly;

    mLabelTotal = ui_->mLabelTotal;
    mLabelUsed = ui_->mLabelUsed;
    mLabelFree = ui_->mLabelFree;
    mLabelDeviceInfo = ui_->mLabelDeviceInfo;
    mRingProgressBar = ui_->mRingProgressBar;
    txtEraseAllData = ui_->txtEraseAllData;
    txtEraseAllDataTips = ui_->txtEraseAllDataTips;
    disableFindiPhone = ui_->disableFindiPhone;
    btnClose = ui_->btnClose;
    btnErase = ui_->btnErase;
    nextProcessTooltip = ui_->nextProcessTooltip;
    txtNextProcess = ui_->txtNextProcess;
    nextProcessProgess = ui_->nextProcessProgess;
    nextProcessImg = ui_->nextProcessImg;
    txtEraseThoroughly = ui_->txtEraseThoroughly;
    txtSetupDeviceTips = ui_->txtSetupDeviceTips;
    doneImgView = ui_->doneImgView;
    btnDone = ui_->btnDone;

    btnClose->setAction([this](platform::Button*) { closeWindow(); });
    btnErase->setAction([this](platform::Button*) { clickErase(); });
    btnDone->setAction([this](platform::Button*) { slotEraseThoroughly(); });
    stack_->setCurrentWidget(mainView);
    return w;
}

void Vellory::windowDidLoad() {
    QNCommonUtilities::setWindowBackground(window(), QNCommonUtilities::winBackgroundColor());
    buildTexts();
    buildFindiPhoneAdvice();
    QNWaitingPicture::install(nextProcessImg, doneImgView);
    updateDiskInfoUI();
    // The ring resets itself when it enters a window; fill it again once shown.
    window()->installEventFilter(this);
    // Rounded bezel, and Return presses Erase while this sheet is frontmost.
    btnErase->setBordered(true);
    btnErase->setDefault(true);
    btnErase->setKeyEquivalent(QKeySequence(Qt::Key_Return));
    QNSheetButtonStyle::fill(btnErase, QNSheetButtonStyle::primaryFill());
    QNSheetButtonStyle::fill(btnDone, QNSheetButtonStyle::primaryFill());
    nextProcessProgess->setRange(0, 1);
    nextProcessProgess->setValue(0);
}

void Vellory::buildTexts() {
    using NSControlUtility::updateTextColor_title_fontSize;
    const QColor text = QNCommonUtilities::textColor();
    const QColor attached = QNCommonUtilities::attachedColor();
    const QColor white(Qt::white);

    updateTextColor_title_fontSize(btnClose, attached, tr_("back.title"), 14);
    updateTextColor_title_fontSize(txtEraseAllData, text, tr_("eraseAllData.title", kTable), 22);
    updateTextColor_title_fontSize(txtEraseAllDataTips, attached, tr_("eraseAllData.tooltips", kTable), 13);
    updateTextColor_title_fontSize(btnErase, white, tr_("erase.title", kTable), 18);

    updateTextColor_title_fontSize(nextProcessTooltip, attached, tr_("restoring.title"), 12);
    updateTextColor_title_fontSize(txtNextProcess, text, tr_("nextStep.title"), 14);

    updateTextColor_title_fontSize(txtEraseThoroughly, text, tr_("restorOK.title"), 14);
    updateTextColor_title_fontSize(txtSetupDeviceTips, attached, tr_("restorOK.tooltips"), 12);
    updateTextColor_title_fontSize(btnDone, white, tr_("done.title"), 12);
}

void Vellory::buildFindiPhoneAdvice() {
    const QString privateTable = QStringLiteral("ErasePrivateData");
    const QString part1 = tr_("disableFindiPhone.part1.text", privateTable);
    const QString part2 = tr_("disableFindiPhone.part2.text", privateTable);
    const QString part3 = tr_("disableFindiPhone.part3.text", privateTable);

    platform::AttributedString advice;
    if (!part1.isEmpty())
        advice.append(part1);
    if (!part2.isEmpty()) {
        const QUrl url(tr_("url.disableFindMyIphone", QStringLiteral("profile")));
        advice.append(QNHyperLinkString::hyperlinkFromString_withURL(part2, url));
    }
    if (!part3.isEmpty())
        advice.append(part3);

    disableFindiPhone->setEditable(true);
    disableFindiPhone->setSelectable(true);
    disableFindiPhone->setAllowsEditingTextAttributes(true);
    disableFindiPhone->setAttributedStringValue(advice);
    disableFindiPhone->setEditable(false);
}

void Vellory::updateDiskInfoUI() {
    auto delegate = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!delegate || !isWindowLoaded())
        return;
    QNDeviceStorage::fromDeviceInfo(delegate->deviceInfo())
        .showIn(mLabelTotal, mLabelUsed, mLabelFree, mLabelDeviceInfo, mRingProgressBar);
}

bool Vellory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Show)
        updateDiskInfoUI();
    return platform::WindowController::eventFilter(watched, event);
}

Vellory::State Vellory::state() const {
    if (isErasing)
        return contentView() == nextProcess.data() ? State::Waiting : State::Erasing;
    if (contentView() && contentView() == eraseThoroughly.data())
        return State::Done;
    if (warningBeforeDeletePanel && hasSheet(warningBeforeDeletePanel.get()))
        return State::Confirming;
    return State::Idle;
}

QWidget* Vellory::contentView() const {
    return stack_ ? stack_->currentWidget() : nullptr;
}

void Vellory::setContentView(QWidget* view) {
    if (stack_ && view)
        stack_->setCurrentWidget(view);
}

void Vellory::setAnimating(QLabel* imageView, bool on) {
    QNWaitingPicture::setAnimating(imageView, on);
}

bool Vellory::isAnimating(QLabel* imageView) const {
    return QNWaitingPicture::isAnimating(imageView);
}

void Vellory::clickErase() {
    launchWarningBeforeDeletePanel();
}

void Vellory::launchWarningBeforeDeletePanel() {
    if (warningBeforeDeletePanel) {
        // An earlier confirmation still up is cancelled before it is dropped.
        auto old = std::move(warningBeforeDeletePanel);
        old->endSheetOnParent(platform::kSheetReturnBack);
    }
    const QStringList warnings = {tr_("eraseAllData.warning1beforeerase", kTable),
                                  tr_("eraseAllData.warning2beforeerase", kTable),
                                  tr_("eraseAllData.warning3beforeerase", kTable)};
    warningBeforeDeletePanel =
        std::make_shared<QNWarningBeforeDeletePanel>(tr_("eraseAllData.title", kTable), warnings);
    window();
    beginSheet(warningBeforeDeletePanel.get(), [this](int code) { warningBeforeDeletePanelDidEnd(code); });
}

void Vellory::warningBeforeDeletePanelDidEnd(int code) {
    if (code != platform::kSheetReturnDone)
        return;
    platform::dispatch::performOnMainThread(std::weak_ptr<const void>(life_), [this] { startEraseNowOnMainThread(); });
}

void Vellory::startEraseNowOnMainThread() {
    doErase();
}

void Vellory::doErase() {
    if (btnErase)
        btnErase->setEnabled(false);
    isErasing = true;
    try {
        QNCommonUtilities::postForbiddenRevcDeviceConnected();
        raisedFrdc_ = true;
        QNCommonUtilities::postForbiddenRevcDeviceDisconnected();
        raisedFrdd_ = true;
        if (auto delegate = QNPelmaraDelegate::defaultPelmaraDelegate())
            delegate->doErase();
    } catch (const QNPelmaraException&) {
        isErasing = false;
        if (btnErase)
            btnErase->setEnabled(true);
        lowerGuards();
    }
}

void Vellory::lowerGuards() {
    if (raisedFrdd_) {
        raisedFrdd_ = false;
        QNCommonUtilities::postAllowRevcDeviceDisconnected();
    }
    if (raisedFrdc_) {
        raisedFrdc_ = false;
        QNCommonUtilities::postAllowRevcDeviceConnected();
    }
}

void Vellory::closeWindow() {
    // Leaving in any state lowers what this sheet raised, so the main window
    // handles the next disconnection normally again.
    lowerGuards();
    endSheetOnParent(platform::kSheetReturnDone);
}

void Vellory::slotEraseThoroughly() {
    raisedFrdc_ = false;
    raisedFrdd_ = false;
    QNCommonUtilities::postAllowRevcDeviceConnected();
    QNCommonUtilities::postAllowRevcDeviceDisconnected();
    isErasing = false;
    endSheetOnParent(platform::kSheetReturnDone);
}

void Vellory::deviceDidDisconnectedEx() {
    if (!isErasing) {
        closeWindow();
        return;
    }
    window();
    setAnimating(nextProcessImg, true);
    if (nextProcessProgess)
        nextProcessProgess->setRange(0, 0);  // indeterminate: running
    progressRunning_ = true;
    setContentView(nextProcess);
}

void Vellory::deviceDidConnectedEx() {
    if (!isErasing)
        return;
    window();
    setAnimating(nextProcessImg, false);
    if (nextProcessProgess) {
        nextProcessProgess->setRange(0, 1);
        nextProcessProgess->setValue(0);
    }
    progressRunning_ = false;
    setAnimating(doneImgView, true);
    setContentView(eraseThoroughly);
    isErasing = false;
    // The device is back; "frdc" stays until the sheet is left.
    raisedFrdd_ = false;
    QNCommonUtilities::postAllowRevcDeviceDisconnected();
}
