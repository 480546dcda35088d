#include "Kestrine/privatedata/QNFragmentsPanel.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNFragmentTableCellView.h"
#include "Kestrine/privatedata/QNPrivateFragmentItem.h"
#include "Kestrine/privatedata/QNPrivateFragments.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNFindiPhoneWarning.h"
#include "Kestrine/shell/QNWaitingPicture.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>

#include "ui_QNFragmentsPanel.h"

namespace N = QNPelmaraNotifications;

namespace {
const QString kFragmentsTable = QStringLiteral("ErasePrivateFragments");
const QString kPrivateDataTable = QStringLiteral("ErasePrivateData");
const QString kColumn = QStringLiteral("fragments");
const QColor kDisabled(153, 153, 153);

QString text(const QString& key, const QString& table = {}) {
    return platform::localizedString(key, table);
}
}  // namespace

std::shared_ptr<QNFragmentsPanel> QNFragmentsPanel::initFragmentsPanel(const QNPrivateFragmentItemList& items) {
    return std::make_shared<QNFragmentsPanel>(items);
}

QNFragmentsPanel::QNFragmentsPanel(QNPrivateFragmentItemList items)
    : appFragmentList_(std::move(items)), tableViewRowCount_(rowCount(quint64(appFragmentList_.size()))) {
    appFragmentList_.removeAll(nullptr);
    connected_ = platform::observeOnMainThread(N::kDeviceConnected, nullptr, life_,
                                               [this](const platform::Notification&) { deviceDidConnectedEx(); });
    disconnected_ = platform::observeOnMainThread(N::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { deviceDidDisconnectedEx(); });
}

QNFragmentsPanel::~QNFragmentsPanel() {
    life_.reset();
    if (fragmentsTableView)
        fragmentsTableView->setDelegate(nullptr);
    postAllowDeviceEvents();
    restoreProgress_.remove();
    restoreResult_.remove();
    connected_.remove();
    disconnected_.remove();
    appChecked_.remove();
}

// ---- Window ----

QWidget* QNFragmentsPanel::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNFragmentsPanel>();
    ui_->setupUi(w);
    contentStack = ui_->contentStack;
    mainView = ui_->mainView;
    toolTipImgView = ui_->toolTipImgView;
    toolTipLabel = ui_->toolTipLabel;
    fragmentsTableView = ui_->fragmentsTableView;
    btnEraseNow = ui_->btnEraseNow;
    btnBack = ui_->btnBack;
    btnStop = ui_->btnStop;
    prgIndicator = ui_->prgIndicator;
    nextProcess = ui_->nextProcess;
    nextProcessTooltip = ui_->nextProcessTooltip;
    nextProcessProgess = ui_->nextProcessProgess;
    nextProcessImg = ui_->nextProcessImg;
    txtNextProcess = ui_->txtNextProcess;
    eraseThoroughly = ui_->eraseThoroughly;
    txtEraseThoroughly = ui_->txtEraseThoroughly;
    txtSetupDeviceTips = ui_->txtSetupDeviceTips;
    doneImgView = ui_->doneImgView;
    btnDone = ui_->btnDone;
    btnEraseNow->setAction([this](platform::Button*) { slotEraseNow(); });
    btnBack->setAction([this](platform::Button*) { slotBack(); });
    btnStop->setAction([this](platform::Button*) { slotStop(); });
    btnDone->setAction([this](platform::Button*) { slotEraseThoroughly(); });
    toolTipImgView->setPixmap(platform::namedPixmap(QStringLiteral("erasePrivateData")));
    QNWaitingPicture::install(nextProcessImg, doneImgView);
    return w;
}

void QNFragmentsPanel::windowDidLoad() {
    appChecked_ = platform::observeOnMainThread(QNFragmentTableCellView::kAppCheckedNotification, nullptr, life_,
                                                [this](const platform::Notification&) { recvAppCheckedOnMainThread(); });
    fragmentsTableView->setTableColumns({{kColumn, QString(), 100}});
    fragmentsTableView->setHeaderVisible(false);
    fragmentsTableView->registerViewFactory(kCellIdentifier, [] { return new QNFragmentTableCellView; });
    appFragmentList_ = setupPriorityInAppFragmentList(appFragmentList_);
    btnStop->setHidden(true);
    prgIndicator->setHidden(true);
    initUI();
    fragmentsTableView->setSelectionHighlightStyle(platform::SelectionHighlightStyle::None);
    fragmentsTableView->setIntercellSpacing(QSizeF(0, 0));
    fragmentsTableView->setDelegate(this);
    if (tableViewRowCount_ != 0)
        fragmentsTableView->reloadDataForRowRange(0, qint64(originalTableViewMaxVisibleRows()) - 1, {0});
    restoreProgress_ = platform::observeOnMainThread(
        N::kRestoreProgress, nullptr, life_, [this](const platform::Notification& n) { handleRestoreProgress(n); });
    restoreResult_ = platform::observeOnMainThread(
        N::kRestoreResult, nullptr, life_, [this](const platform::Notification& n) { handleRestoreResult(n); });
}

void QNFragmentsPanel::initUI() {
    QNCommonUtilities::setWindowBackground(window(), QNCommonUtilities::winBackgroundColor());
    const QColor primary = QNCommonUtilities::textColor();
    const QColor secondary = QNCommonUtilities::attachedColor();
    NSControlUtility::updateTextColor_title_fontSize(toolTipLabel, primary,
                                                     text(QStringLiteral("privateFragment.title"), kFragmentsTable), 14);
    NSControlUtility::updateTextColor_title_fontSize(btnBack, secondary, text(QStringLiteral("back.title")), 12);
    for (platform::Button* button : {btnEraseNow.data(), btnStop.data(), btnDone.data()}) {
        button->setBordered(false);
        button->setImagePosition(platform::ImagePosition::ImageOverlaps);
        button->setImage(platform::namedPixmap(QStringLiteral("erasePrivateN")));
        button->setMinimumSize(110, 32);
    }
    NSControlUtility::updateTextColor_title_fontSize(btnStop, QColor(Qt::white), text(QStringLiteral("stop.title")), 12);
    // The default table's texts of the waiting and done views tell of an
    // erase of the whole device; these views tell of the apps' data.
    NSControlUtility::updateTextColor_title_fontSize(nextProcessTooltip, secondary,
                                                     text(QStringLiteral("restoring.title"), kFragmentsTable), 12);
    NSControlUtility::updateTextColor_title_fontSize(txtNextProcess, primary,
                                                     text(QStringLiteral("nextStep.title"), kFragmentsTable), 13);
    NSControlUtility::updateTextColor_title_fontSize(txtEraseThoroughly, primary,
                                                     text(QStringLiteral("restorOK.title"), kFragmentsTable), 14);
    NSControlUtility::updateTextColor_title_fontSize(txtSetupDeviceTips, secondary,
                                                     text(QStringLiteral("restorOK.tooltips"), kFragmentsTable), 12);
    NSControlUtility::updateTextColor_title_fontSize(btnDone, QColor(Qt::white), text(QStringLiteral("done.title")), 12);
    updateEraseNowEnabled(isPrepareEraseNow());
}

void QNFragmentsPanel::updateEraseNowEnabled(bool enabled) {
    if (!btnEraseNow)
        return;
    // The button refuses clicks whenever it looks disabled.
    btnEraseNow->setEnabled(enabled);
    btnEraseNow->setImage(platform::namedPixmap(enabled ? QStringLiteral("erasePrivateN") : QStringLiteral("erasePrivateD")));
    NSControlUtility::updateTextColor_title_fontSize(btnEraseNow, enabled ? QColor(Qt::white) : kDisabled,
                                                     text(QStringLiteral("eraseNow.title"), kPrivateDataTable), 12);
}

// ---- Rows ----

QNPrivateFragmentItemList QNFragmentsPanel::setupPriorityInAppFragmentList(const QNPrivateFragmentItemList& list) {
    if (list.isEmpty())
        return list;
    QNPrivateFragmentItemList working = list;
    QNPrivateFragmentItemList result;
    for (const QString& name : QNPrivateFragmentItem::priorityOrders()) {
        for (qsizetype i = 0; i < working.size(); ++i) {
            const auto& item = working[i];
            if (item && !item->fragmentName.isEmpty() && name.compare(item->fragmentName, Qt::CaseInsensitive) == 0) {
                result << item;
                working.removeAt(i);
                break;
            }
        }
    }
    result << working;
    return result;
}

quint64 QNFragmentsPanel::rowCount(quint64 count) {
    const quint64 perRow = QNFragmentTableCellView::maxItemCount();
    return count / perRow + (count % perRow != 0 ? 1 : 0);
}

quint64 QNFragmentsPanel::tableViewItemLocationAtRow(qint64 row) const {
    const quint64 count = quint64(appFragmentList_.size());
    if (row < 0 || quint64(row) >= tableViewRowCount_)
        return count;
    return std::min(count, quint64(row) * QNFragmentTableCellView::maxItemCount());
}

quint64 QNFragmentsPanel::tableViewItemCountAtRow(qint64 row) const {
    const quint64 count = quint64(appFragmentList_.size());
    const quint64 location = tableViewItemLocationAtRow(row);
    return std::min<quint64>(QNFragmentTableCellView::maxItemCount(), count - location);
}

quint64 QNFragmentsPanel::originalTableViewMaxVisibleRows() const {
    if (tableViewRowCount_ == 0)
        return 0;
    const double h = QNFragmentTableCellView::heightOfTableCellView();
    const double H = fragmentsTableView ? fragmentsTableView->viewport()->height() : 0;
    quint64 k = 1;
    while (double(k) * h < H && k < tableViewRowCount_)
        ++k;
    return k;
}

qint64 QNFragmentsPanel::numberOfRowsInTableView(platform::TableView* table) {
    return table == fragmentsTableView ? qint64(tableViewRowCount_) : 0;
}

QWidget* QNFragmentsPanel::tableView_viewForTableColumn_row(platform::TableView* table, const QString&, qint64 row) {
    if (table != fragmentsTableView)
        return nullptr;
    auto* cell = qobject_cast<QNFragmentTableCellView*>(table->makeViewWithIdentifier(kCellIdentifier));
    if (!cell)
        return nullptr;
    cell->updateUI(appFragmentList_.mid(qsizetype(tableViewItemLocationAtRow(row)),
                                        qsizetype(tableViewItemCountAtRow(row))));
    // A row made while the device restores cannot be ticked either.
    if (isRestoreingOrDeleting())
        cell->setCheckBoxesEnabled(false);
    return cell;
}

double QNFragmentsPanel::tableView_heightOfRow(platform::TableView*, qint64) {
    return QNFragmentTableCellView::heightOfTableCellView();
}

// ---- Ticks ----

bool QNFragmentsPanel::isPrepareEraseNow() const {
    if (ended_ || isCancelled_ || isRestoreingOrDeleting() || state_ == State::Done)
        return false;
    for (const auto& item : appFragmentList_)
        if (item->canBeErased && item->isChecked())
            return true;
    return false;
}

void QNFragmentsPanel::recvAppCheckedOnMainThread() {
    updateEraseNowEnabled(isPrepareEraseNow());
}

// ---- Erase ----

bool QNFragmentsPanel::findMyIphoneIsPassed() {
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!pelmara || !pelmara->findiPhoneIsEnabled())
        return true;
    findiPhoneWarning_ = std::make_shared<QNFindiPhoneWarning>();
    const QNFindiPhoneWarning* shown = findiPhoneWarning_.get();
    std::weak_ptr<const void> life = life_;
    beginSheet(findiPhoneWarning_.get(), [this, shown, life](int code) {
        if (code != platform::kSheetReturnContinue || life.expired())
            return;
        if (findiPhoneWarning_.get() == shown)
            findiPhoneWarning_.reset();
        platform::dispatch::performOnMainThread(life, [this] { slotEraseNow(); });
    });
    return false;
}

void QNFragmentsPanel::slotEraseNow() {
    if (!isPrepareEraseNow())
        return;
    if (!findMyIphoneIsPassed())
        return;
    doEraseNow();
}

void QNFragmentsPanel::doEraseNow() {
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!pelmara)
        return;
    state_ = State::Restoring;
    restoreSucceeded_ = false;
    deviceBack_ = false;
    restoreDevice_ = pelmara->targetIdentifier();
    QNCommonUtilities::postForbiddenRevcDeviceDisconnected();
    enableUI(false);
    const qint64 id = ++taskID_;
    platform::dispatch::globalAsync([pelmara, id] { pelmara->restoreWithTaskID(id); });
}

void QNFragmentsPanel::enableUI(bool enable) {
    if (!enable && prgIndicator)
        prgIndicator->setValue(0);
    if (fragmentsTableView)
        fragmentsTableView->setEnabled(enable);
    updateEraseNowEnabled(enable && isPrepareEraseNow());
    if (btnStop)
        btnStop->setHidden(true);
    if (btnBack)
        btnBack->setEnabled(enable);
    if (prgIndicator)
        prgIndicator->setHidden(enable);
    platform::NotificationCenter::defaultCenter().post(QNFragmentTableCellView::kEnabledNotification, nullptr, {},
                                                       QVariant(enable));
}

double QNFragmentsPanel::progressValue() const {
    return prgIndicator ? prgIndicator->value() : 0;
}

void QNFragmentsPanel::handleRestoreProgress(const platform::Notification& n) {
    if (isCancelled_ || state_ != State::Restoring)
        return;
    const QVariant percent = n.userInfo().value(N::kRestoreProgressPercent);
    if (percent.isValid() && prgIndicator)
        prgIndicator->setValue(std::clamp(percent.toInt(), 0, 100));
}

void QNFragmentsPanel::handleRestoreResult(const platform::Notification& n) {
    // Only the restore this panel asked for and still waits on.
    if (ended_ || state_ != State::Restoring)
        return;
    const QVariantMap& info = n.userInfo();
    if (!info.isEmpty() && info.value(N::kRestoreResultSuccess).toBool()) {
        restoreSucceeded_ = true;
        state_ = State::Waiting;
        enableUI(true);
        contentStack->setCurrentWidget(nextProcess);
        QNWaitingPicture::setAnimating(nextProcessImg, true);
        showDoneIfReady();
        return;
    }
    state_ = State::Idle;
    deviceBack_ = false;
    enableUI(true);
    alertRestoreErr(info.value(N::kRestoreResultErrorCode));
}

void QNFragmentsPanel::alertRestoreErr(const QVariant& code) {
    platform::Alert alert;
    alert.style = platform::AlertStyle::Warning;
    alert.messageText = text(QStringLiteral("erasePrivateFragments.title"), kFragmentsTable);
    alert.informativeText = QStringLiteral("%1: %2")
                                .arg(text(QStringLiteral("error.text"), QStringLiteral("EraseAllData")))
                                .arg(code.isValid() ? code.toLongLong() : 0);
    platform::AlertPresenter::shared().runModal(alert, window());
}

// ---- Device events ----

void QNFragmentsPanel::deviceDidConnectedEx() {
    if (!isRestoreingOrDeleting() || ended_)
        return;
    // Only the device that restores counts.
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    const QString attached = pelmara ? pelmara->targetIdentifier() : QString();
    if (attached.isEmpty() || attached.compare(restoreDevice_, Qt::CaseInsensitive) != 0)
        return;
    deviceBack_ = true;
    showDoneIfReady();
}

void QNFragmentsPanel::showDoneIfReady() {
    if (!restoreSucceeded_ || !deviceBack_ || ended_)
        return;
    QNWaitingPicture::setAnimating(nextProcessImg, false);
    contentStack->setCurrentWidget(eraseThoroughly);
    state_ = State::Done;
    QNCommonUtilities::postAllowRevcDeviceDisconnected();
    QNPrivateFragments::defaultPrivateFragments().savePrivateFragmentsEx();
}

void QNFragmentsPanel::deviceDidDisconnectedEx() {
    if (!isRestoreingOrDeleting() && !ended_)
        slotBack();
}

// ---- Back, Stop, Done ----

void QNFragmentsPanel::endAsBack() {
    if (!ended_)
        slotBack();
}

void QNFragmentsPanel::slotBack() {
    if (ended_)
        return;
    isWillCloseWindow_ = true;
    if (isRestoreingOrDeleting()) {
        isCancelled_ = true;
        slotStop();
        if (isRestoreingOrDeleting())
            return;
    }
    isWillCloseWindow_ = false;
    closeSheet(platform::kSheetReturnBack);
}

void QNFragmentsPanel::slotStop() {
    if (!isRestoreingOrDeleting())
        return;
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    // A restore the device does not give up keeps the panel busy: its result
    // and the device's return still decide what the panel shows.
    if (pelmara && !pelmara->cancelBackupRestore())
        return;
    state_ = State::Idle;
    restoreSucceeded_ = false;
    deviceBack_ = false;
    enableUI(true);
    isCancelled_ = true;
}

void QNFragmentsPanel::slotEraseThoroughly() {
    if (ended_)
        return;
    isWillCloseWindow_ = true;
    isCancelled_ = true;
    state_ = State::Idle;
    closeSheet(platform::kSheetReturnDone);
}

void QNFragmentsPanel::postAllowDeviceEvents() {
    QNCommonUtilities::postAllowRevcDeviceConnected();
    QNCommonUtilities::postAllowRevcDeviceDisconnected();
}

void QNFragmentsPanel::closeSheet(int code) {
    ended_ = true;
    postAllowDeviceEvents();
    endSheetOnParent(code);
}
