#include "Kestrine/privatedata/QNPrepardEraseData.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"
#include "Kestrine/privatedata/QNBackupFlow.h"
#include "Kestrine/privatedata/QNBackupRunGate.h"
#include "Kestrine/shell/NSAttributedString+Utility.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/NSFont+Utility.h"
#include "Kestrine/shell/QNBackupFolder.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNHyperLinkString.h"
#include "Kestrine/shell/QNPelmaraSettings.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/data/Path.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"

#include "ui_QNPrepardEraseData.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QUrl>

namespace N = QNPelmaraNotifications;

namespace {

const QString kTable = QStringLiteral("ErasePrivateData");
const QString kFragmentsTable = QStringLiteral("ErasePrivateFragments");
constexpr int kSheetReturnBackup = 0;  // Back or device gone

// Without a table argument the lookup gets an empty table name, as for the shared button titles;
// the sheet's own wording names kTable or kFragmentsTable.
QString text(const QString& key, const QString& table = {}) {
    return platform::localizedString(key, table);
}

}  // namespace

std::shared_ptr<QNPrepardEraseData> QNPrepardEraseData::initWithIsDelFiles(bool isDelFiles) {
    return std::make_shared<QNPrepardEraseData>(0, isDelFiles);
}

std::shared_ptr<QNPrepardEraseData> QNPrepardEraseData::initForFragments() {
    return std::make_shared<QNPrepardEraseData>(1, false);
}

QNPrepardEraseData::QNPrepardEraseData(qint64 eraseType, bool isDelFiles)
    : eraseType_(eraseType),
      isDeletedFiles_(eraseType == 0 && isDelFiles),
      backupDatas_(std::make_shared<QNBackupDatas>()),
      baseRatio_(eraseType == 1 ? 0.98 : 0.9),
      flow_(std::make_shared<QNBackupFlow>()) {
    backupFolder_ = QNCommonUtilities::tempFolder(QStringLiteral(".backup_"));
    if (backupFolder_.isNull())
        backupFolder_ = QNBackupFolder::path();
    disconnected_ = platform::observeOnMainThread(N::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { deviceDidDisconnectedEx(); });
}

// life_ goes first because the posted closures and the gate callback capture a raw this and are
// tied to that token. Then the observers are removed, and endFlow comes last; it may already have
// run in closePanel, so it has to tolerate a second call.
QNPrepardEraseData::~QNPrepardEraseData() {
    life_.reset();
    backupProgress_.remove();
    backupResult_.remove();
    disconnected_.remove();
    // Lowers the shared cleaner's flag for whoever uses it next. Passing false does not touch
    // run_->cancelled, so a run that was stopped stays stopped.
    setupIsCancelled(false);
    endFlow();
}

// Copies the generated widgets into the QPointers. Until this has run they are null, and
// startBackup or endAsBack can come earlier, which is why later methods test isWindowLoaded() or
// the pointer itself.
QWidget* QNPrepardEraseData::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNPrepardEraseData>();
    ui_->setupUi(w);
    labelTitle = ui_->labelTitle;
    labelTitleTips = ui_->labelTitleTips;
    labelToolTips = ui_->labelToolTips;
    btnScan = ui_->btnScan;
    btnStop = ui_->btnStop;
    btnBack = ui_->btnBack;
    prgIndicator = ui_->prgIndicator;
    btnScan->setAction([this](platform::Button*) { slotScan(); });
    btnStop->setAction([this](platform::Button*) { slotStop(); });
    btnBack->setAction([this](platform::Button*) { slotBack(); });
    return w;
}

// The widgets get their texts and initial state before the two observers exist, so a notification
// finds a finished window.
void QNPrepardEraseData::windowDidLoad() {
    initUI();
    backupProgress_ = platform::observeOnMainThread(
        N::kBackupProgress, nullptr, life_, [this](const platform::Notification& n) { handleBackupProgress(n); });
    backupResult_ = platform::observeOnMainThread(
        N::kBackupResult, nullptr, life_, [this](const platform::Notification& n) { handleBackupResult(n); });
}

void QNPrepardEraseData::initUI() {
    QWidget* w = window();
    QNCommonUtilities::setWindowBackground(w, QNCommonUtilities::winBackgroundColor());
    const QColor primary = QNCommonUtilities::textColor();
    const QColor secondary = QNCommonUtilities::attachedColor();
    const bool fragments = eraseType_ == 1;
    NSControlUtility::updateTextColor_title_fontSize(
        labelTitle, primary,
        fragments ? text(QStringLiteral("erasePrivateFragments.title"), kFragmentsTable)
                  : text(QStringLiteral("erasePrivateData.title"), kTable),
        21);
    NSControlUtility::updateTextColor_title_fontSize(
        labelTitleTips, secondary,
        fragments ? text(QStringLiteral("erasePrivateFragments.tooltips"), kFragmentsTable)
                  : text(QStringLiteral("erasePrivateData.tooltips"), kTable),
        13);

    // The button pictures are the whole button face.
    for (platform::Button* button : {btnScan.data(), btnStop.data(), btnBack.data()})
        button->setBordered(false);
    btnBack->setImage(platform::namedPixmap(QStringLiteral("backErasePrivate")));
    NSControlUtility::updateTextColor_title_fontSize(btnBack, secondary, text(QStringLiteral("back.title")), 14);
    NSControlUtility::updateTextColor_title_fontSize(btnScan, QColor(Qt::white), text(QStringLiteral("scan.title")), 18);
    NSControlUtility::updateTextColor_title_fontSize(btnStop, QColor(Qt::white), text(QStringLiteral("stop.title")), 18);

    // The note, with its link to how the locating service is turned off.
    const std::optional<QFont> noteFont = NSFontUtility::newFont(labelToolTips->font(), 12);
    platform::AttributedString note;
    if (auto run = NSAttributedStringUtility::attributeTextColor_title_font(
            primary, QStringLiteral("%1 ").arg(text(QStringLiteral("note.text"), kTable)), noteFont))
        note.append(*run);
    const QString part1 = text(QStringLiteral("disableFindiPhone.part1.text"), kTable);
    const QString part2 = text(QStringLiteral("disableFindiPhone.part2.text"), kTable);
    const QString part3 = text(QStringLiteral("disableFindiPhone.part3.text"), kTable);
    if (!part1.isEmpty())
        if (auto run = NSAttributedStringUtility::attributeTextColor_title_font(secondary, part1, noteFont))
            note.append(*run);
    // The second part becomes a link only if the localized address is valid and absolute. An
    // address without a scheme, such as "help/page", counts as relative, and the words are then
    // added as plain text in the secondary colour, so the sentence stays complete.
    const QUrl url(text(QStringLiteral("url.disableFindMyIphone"), QStringLiteral("profile")));
    if (!part2.isEmpty() && url.isValid() && !url.isRelative())
        note.append(QNHyperLinkString::hyperlinkFromString_withURL(part2, url));
    else if (!part2.isEmpty())
        if (auto run = NSAttributedStringUtility::attributeTextColor_title_font(secondary, part2, noteFont))
            note.append(*run);
    if (!part3.isEmpty())
        if (auto run = NSAttributedStringUtility::attributeTextColor_title_font(secondary, part3, noteFont))
            note.append(*run);
    // The note carries its own attributes, so the label's alignment is copied onto it. This comes
    // after the last append because it has to cover every run.
    platform::TextAttributes placement;
    placement.alignment = labelToolTips->textAlignment();
    note.addAttributes(placement);
    // Editing is open just while the note is put in; afterwards the label is read-only, and
    // selection is not switched off again here.
    labelToolTips->setEditable(true);
    labelToolTips->setSelectable(true);
    labelToolTips->setAllowsEditingTextAttributes(true);
    labelToolTips->setAttributedStringValue(note);
    labelToolTips->setEditable(false);

    btnStop->setHidden(true);
    prgIndicator->setHidden(true);
    updateBtnScanImage();
    updateBtnStopImage();
}

// closePanel ignores a second end by itself, but slotBack runs slotStop first, and that raises the
// shared cleaner's cancel flag. The test keeps an ended sheet from cancelling somebody else's run.
void QNPrepardEraseData::endAsBack() {
    if (!ended_)
        slotBack();
}

// ---- Scan ----

void QNPrepardEraseData::slotScan() {
    if (ended_ || isLoadingingOrParsing_ || waitingForWorker_ || promptRunning_)
        return;
    if (!backupEncryptIsPassed())
        return;
    if (ended_)
        return;  // Back or the device's loss while the password prompt was up
    if (flow_)
        flow_->begin();
    QNBackupRunGate& gate = QNBackupRunGate::shared();
    if (!gate.isIdle()) {
        // A worker of an earlier run still reads the backup through the shared
        // cleaner: this run starts once it has stopped.
        waitingForWorker_ = true;
        startBackup();
        gate.whenIdle(life_, [this] {
            if (!waitingForWorker_ || ended_)
                return;
            waitingForWorker_ = false;
            continueScan();
        });
        return;
    }
    continueScan();
}

// The order matters: isPreparedScan replaces run_ before the cancel state is lowered, so the
// earlier run keeps its own raised flag. taskID_ grows before the request because results are
// matched against it: after a Stop and a second Scan the sheet expects 2, and a late result for
// task 1 is dropped.
void QNPrepardEraseData::continueScan() {
    isPreparedScan();
    setupIsCancelled(false);
    startBackup();
    ++taskID_;
    if (auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate())
        pelmara->backup(backupFolder_, taskID_);
}

void QNPrepardEraseData::isPreparedScan() {
    // A fresh result per run: a worker of an earlier run keeps writing only into its own.
    backupDatas_ = std::make_shared<QNBackupDatas>();
    isCancelled_ = false;
    isLoadingingOrParsing_ = false;
    resultTaken_ = false;
    auto run = std::make_shared<Run>();
    run->token = QNBackupRunGate::shared().nextToken();
    run->result = backupDatas_;
    run_ = run;
    if (flow_)
        flow_->setToken(run->token);

    QNBackupFolder::remove();
    QDir().mkdir(backupFolder_);
    QNBackupRunGate::shared().claimFolder(run->token);
    targetFolder_ = QString();
}

// Cancellation lives in three places: isCancelled_ for the sheet's handlers, the atomic in the Run
// for its worker, and the shared cleaner's flag. The Run's flag goes up but never down here; a new
// Scan gets a new Run instead.
void QNPrepardEraseData::setupIsCancelled(bool cancelled) {
    isCancelled_ = cancelled;
    if (cancelled && run_)
        run_->cancelled.store(true);
    if (auto cleaner = QNBackupCleaner::defaultBackupCleaner())
        cleaner->setIsCancelled(cancelled);
}

// The busy flag is set even when no window is loaded, so the logic holds without widgets. It
// serves the wait for a worker, the backup and the search alike.
void QNPrepardEraseData::startBackup() {
    isLoadingingOrParsing_ = true;
    if (!isWindowLoaded())
        return;
    btnScan->setEnabled(false);
    btnStop->setHidden(false);
    prgIndicator->setHidden(false);
    updateBtnScanImage();
    updateBtnStopImage();
}

// Frees the buttons and the busy flag but leaves the progress bar visible; callers that want it
// gone hide it themselves.
void QNPrepardEraseData::stopBackup() {
    if (isWindowLoaded()) {
        btnScan->setEnabled(true);
        btnStop->setHidden(true);
        updateBtnScanImage();
        updateBtnStopImage();
    }
    isLoadingingOrParsing_ = false;
}

// The picture follows isEnabled(), so this has to be called after setEnabled; called before, it
// would show the previous state.
void QNPrepardEraseData::updateBtnScanImage() {
    if (btnScan)
        btnScan->setImage(platform::namedPixmap(btnScan->isEnabled() ? QStringLiteral("eraseAll_n")
                                                                     : QStringLiteral("eraseAll_d")));
}

void QNPrepardEraseData::updateBtnStopImage() {
    if (btnStop)
        btnStop->setImage(platform::namedPixmap(btnStop->isEnabled() ? QStringLiteral("eraseAll_n")
                                                                     : QStringLiteral("eraseAll_d")));
}

// Keeps the exact value and gives the bar its whole part: 55 percent of a type 1 backup is 55 *
// 0.98 = 53.9, and the bar shows 53.
void QNPrepardEraseData::setProgress(double value) {
    progress_ = value;
    if (prgIndicator)
        prgIndicator->setValue(static_cast<int>(value));
}

// ---- Encrypted backups ----

bool QNPrepardEraseData::backupEncryptIsPassed() {
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!pelmara)
        return false;
    if (!pelmara->isEncryptBackup())
        return true;
    // The saved setting is consulted only if the keychain gives nothing. A keychain password that
    // fails does not lead to the saved one but straight to the prompt.
    QString candidate = pelmara->backupPasswordFromKeychain();
    if (candidate.isEmpty())
        candidate = QNPelmaraSettings::defaultPelmaraSettings()->iTunesBackupEncryptedPWD();
    if (!candidate.isEmpty()) {
        int error = 0;
        pelmara->changeBackupPassword(candidate, QString(), &error);
        // Success is judged by asking the device again rather than by the error value. The keeper
        // then records which password unlocked which device.
        if (!pelmara->isEncryptBackup()) {
            QNBackupEncryptionKeeper::shared().rememberUnlock(pelmara->deviceUIID(), candidate);
            return true;
        }
    }
    return alertBackupEncryptIsPassed();
}

bool QNPrepardEraseData::alertBackupEncryptIsPassed() {
    // The prompt takes its accessory view: a new one each time.
    delete backupView.data();
    backupView = new QWidget;
    auto* layout = new QHBoxLayout(backupView);
    layout->setContentsMargins(0, 4, 0, 4);
    backupPWD = new QLineEdit(backupView);
    backupPWD->setObjectName(QStringLiteral("backupPWD"));
    backupPWD->setEchoMode(QLineEdit::Password);
    backupPWD->setMinimumWidth(260);
    backupPWD->installEventFilter(this);
    layout->addWidget(backupPWD);
    backupPWD->clear();

    platform::Alert alert;
    alert.style = platform::AlertStyle::Informational;
    alert.messageText = text(QStringLiteral("backupEncrypt.tooltips"));
    alert.informativeText = QString("");
    alert.accessoryView = backupView;
    alert.buttons = {text(QStringLiteral("Cancel"))};
    // Raised before the modal run and lowered right after it, so slotScan is blocked for exactly
    // the time the prompt is up.
    promptRunning_ = true;
    // The prompt gives its button the focus when it shows; the password goes into the field.
    platform::dispatch::performOnMainThread(std::weak_ptr<const void>(life_), [this] {
        if (backupPWD) {
            backupPWD->activateWindow();
            backupPWD->setFocus(Qt::OtherFocusReason);
        }
    });
    platform::AlertPresenter::shared().runModal(alert, window());
    promptRunning_ = false;
    if (backupPWD) {
        backupPWD->removeEventFilter(this);
        backupPWD->clear();
    }
    delete backupView.data();  // when the presenter left it

    // The button that closed the prompt says nothing, since a successful unlock also closes it by
    // clicking Cancel. The device's state decides, and the delegate is fetched again because the
    // modal loop may have run for long.
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    return pelmara && !pelmara->isEncryptBackup();
}

// Called for Return in the password field while the prompt is still open. An empty or wrong
// password shows a warning and leaves the prompt up for another try; success remembers the
// password and closes it.
void QNPrepardEraseData::unlockBackupEncrypt() {
    const QString password = backupPWD ? backupPWD->text() : QString();
    if (password.isEmpty()) {
        alertInvalidPassword();
        return;
    }
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!pelmara)
        return;
    // Confirmed again before the prompt closed: the password that unlocked stays the remembered one.
    if (!pelmara->isEncryptBackup())
        return;
    int error = 0;
    pelmara->changeBackupPassword(password, QString(), &error);
    if (pelmara->isEncryptBackup()) {
        alertInvalidPassword();
        if (backupPWD)
            backupPWD->clear();  // the next try starts empty
        return;
    }
    QNBackupEncryptionKeeper::shared().rememberUnlock(pelmara->deviceUIID(), password);
    if (backupPWD)
        backupPWD->clear();
    // Closes the prompt from inside its modal run, as its first button would.
    platform::dispatch::performOnMainThread(std::weak_ptr<const void>(life_), [this] {
        QWidget* top = backupView ? backupView->window() : nullptr;
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            const QList<QAbstractButton*> buttons = box->buttons();
            if (!buttons.isEmpty())
                buttons.first()->click();
        }
    });
}

void QNPrepardEraseData::alertInvalidPassword() {
    platform::Alert alert;
    alert.style = platform::AlertStyle::Warning;
    alert.informativeText = text(QStringLiteral("invalidPWD.text"));
    QWidget* parent = window();
    // A widget without a parent is its own window(), so a differing window means the view sits
    // inside the prompt. The warning then goes on top of the prompt instead of the sheet beneath
    // it.
    if (backupView && backupView->window() != backupView.data())
        parent = backupView->window();
    platform::AlertPresenter::shared().runModal(alert, parent);
}

bool QNPrepardEraseData::eventFilter(QObject* watched, QEvent* event) {
    // Confirming the password field unlocks; it must not also press the
    // prompt's Cancel, which is its default button.
    // The type first: while the field is being destroyed it is no QLineEdit any more.
    if (event->type() == QEvent::KeyPress && watched == backupPWD.data()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad. Returning true consumes
        // the press; other keys go on to the base class.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            unlockBackupEncrypt();
            return true;
        }
    }
    return platform::WindowController::eventFilter(watched, event);
}

// ---- Backup notifications ----

void QNPrepardEraseData::handleBackupProgress(const platform::Notification& n) {
    // Late notifications from a stopped backup must not move the bar, nor may those that arrive
    // while this Scan still waits for its turn.
    if (isCancelled_ || ended_ || waitingForWorker_)
        return;
    const QVariant percent = n.userInfo().value(N::kBackupProgressPercent);
    // The percentage is scaled to the backup's share: 50 percent gives 45 for type 0 and 49 for
    // type 1.
    if (percent.isValid())
        setProgress(percent.toDouble() * baseRatio_);
}

void QNPrepardEraseData::handleBackupResult(const platform::Notification& n) {
    if (isCancelled_ || ended_ || waitingForWorker_)
        return;
    const QVariantMap info = n.userInfo();
    if (info.value(N::kBackupResultTaskID).toLongLong() != taskID_)
        return;
    // One result per request: a repeated one never starts a second search.
    if (!run_ || resultTaken_)
        return;
    resultTaken_ = true;
    if (info.value(N::kBackupResultSuccess).toBool()) {
        // The search reads, and the erase later edits, what lies in this
        // folder: it must be the one the backup was asked into.
        const QString path = info.value(N::kBackupResultPath).toString();
        if (!path.isEmpty() && platform::path::isLexicallyInside(backupFolder_, path)) {
            targetFolder_ = path;
            run_->targetFolder = path;
            if (eraseType_ == 0)
                parseDB();
            else
                parseApps();
            return;
        }
    }
    stopBackup();
    if (prgIndicator)
        prgIndicator->setHidden(true);
    alertBackupFailure(info);
}

// Silent when the notification carries no error code. The code is printed as an unsigned 32-bit
// number, so an int of -1 appears as 4294967295.
void QNPrepardEraseData::alertBackupFailure(const QVariantMap& userInfo) {
    const QVariant code = userInfo.value(N::kBackupResultErrorCode);
    if (!code.isValid())
        return;
    platform::Alert alert;
    alert.style = platform::AlertStyle::Warning;
    alert.messageText = text(QStringLiteral("backupFailureWarning.text"));
    alert.informativeText =
        QStringLiteral("[%1: %2]").arg(text(QStringLiteral("error.text"))).arg(static_cast<quint32>(code.toUInt()));
    platform::AlertPresenter::shared().runModal(alert, window());
}

// ---- Search start and end ----

void QNPrepardEraseData::startParseItems() {
    // Stopped before the worker got going: it only finishes, it does not make the sheet busy again.
    if (isCancelled_)
        return;
    // The sheet looks busy the same way as during the backup.
    startBackup();
}

// The controls are freed in either case, but only an uncancelled search closes the sheet; after a
// Stop it stays open for another Scan.
void QNPrepardEraseData::stopParseItems() {
    stopBackup();
    if (!isCancelled_)
        closePanel(platform::kSheetReturnContinue);
}

// ---- Stop, Back, device gone ----

void QNPrepardEraseData::slotStop() {
    setupIsCancelled(true);
    if (waitingForWorker_) {
        // Nothing was asked of the device yet.
        waitingForWorker_ = false;
        stopBackup();
        if (prgIndicator)
            prgIndicator->setHidden(true);
        return;
    }
    if (!isLoadingingOrParsing_)
        return;
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!pelmara)
        return;
    // The controls and the bar are reset only if the delegate accepts the cancel; otherwise the
    // sheet stays busy for now.
    if (pelmara->cancelBackupRestore()) {
        stopBackup();
        if (prgIndicator)
            prgIndicator->setHidden(true);
        setProgress(0);
        isCancelled_ = true;
    }
}

// Stopping comes before closing, since closePanel may remove the backup folder, and the worker
// should have been told to quit by then.
void QNPrepardEraseData::slotBack() {
    slotStop();
    closePanel(kSheetReturnBackup);
}

// Device loss acts like Back, with the same test as endAsBack so that an ended sheet raises no
// flags.
void QNPrepardEraseData::deviceDidDisconnectedEx() {
    if (!ended_)
        slotBack();
}

// The first call wins and fixes the code. ended_ is set before the parent is told, so anything
// that calls back in from there finds the sheet closed.
void QNPrepardEraseData::closePanel(int code) {
    if (ended_)
        return;
    ended_ = true;
    // An ended sheet no longer hears device loss: it must not raise the
    // cancel flags of a later sheet's run.
    disconnected_.remove();
    // After a finished search the next step still needs the backup and the lifted encryption, so
    // the flow is left open and the destructor ends it. Any other code ends it right away.
    if (code != platform::kSheetReturnContinue)
        endFlow();
    endSheetOnParent(code);
}

void QNPrepardEraseData::endFlow() {
    // The flow ends here unless the next sheet holds it as well.
    flow_.reset();
}
