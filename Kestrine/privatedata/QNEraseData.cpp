#include "Kestrine/privatedata/QNEraseData.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/shell/NSAttributedString+Utility.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/NSFont+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>

#include "ui_QNEraseData.h"

namespace N = QNPelmaraNotifications;

namespace {
const QString kTable = QStringLiteral("ErasePrivateData");
QString text(const QString& key, const QString& table = {}) { return platform::localizedString(key, table); }
// Panes are made and their hooks called in this order.
const QStringList& hookOrder() {
    static const QStringList k{"msg", "cal_rmder", "chis", "scook", "cach", "shis", "pveo", "nt",
                               "msgAtt", "ntAtt", "kik", "viber", "line", "whatsapp", "wechat"};
    return k;
}
}  // namespace

std::shared_ptr<QNEraseData> QNEraseData::initWithIsDelFiles(bool, QNBackupDatasRef dataSource) {
    return std::make_shared<QNEraseData>(std::move(dataSource));
}

QNEraseData::QNEraseData(QNBackupDatasRef dataSource)
    : datas_(dataSource ? std::move(dataSource) : std::make_shared<QNBackupDatas>()) {
    // installPrivateDataDataSource: every row, whether its kind has records or not.
    for (const QString& key : dataSourceTypeList())
        rows_.append(Row{key, std::nullopt});
    for (const QString& key : hookOrder()) {
        auto factory = QNEraseDataPaneRegistry::find(key);
        std::unique_ptr<QNEraseDataPane> p = factory ? factory(*this) : nullptr;
        if (!p)
            continue;
        panes_[key] = std::move(p);
        paneOrder_ << key;
    }
    connected_ = platform::observeOnMainThread(N::kDeviceConnected, nullptr, life_,
                                               [this](const platform::Notification&) { deviceDidConnectedEx(); });
    disconnected_ = platform::observeOnMainThread(N::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { deviceDidDisconnectedEx(); });
}

QNEraseData::~QNEraseData() {
    life_.reset();
    cancelled_->store(true);  // a worker still running skips its remaining steps
    postAllowDeviceEvents();
    if (privateDataTableView)
        privateDataTableView->setDelegate(nullptr);
    for (platform::TableView* table : {messageTableView.data(), msgDetailTableView.data()})
        if (table)
            table->setDelegate(nullptr);
    restoreProgress_.remove();
    restoreResult_.remove();
    connected_.remove();
    disconnected_.remove();
    for (const QString& key : paneOrder_)
        panes_[key]->dealloc();
    if (auto cleaner = QNBackupCleaner::defaultBackupCleaner())
        cleaner->setIsCancelled(false);
}

QNEraseDataPane* QNEraseData::pane(const QString& key) const {
    auto it = panes_.find(key);
    return it == panes_.end() ? nullptr : it->second.get();
}

// ---- Window ----

QWidget* QNEraseData::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNEraseData>();
    ui_->setupUi(w);
    contentStack = ui_->contentStack;
    mainView = ui_->mainView;
    nextProcess = ui_->nextProcess;
    eraseThoroughly = ui_->eraseThoroughly;
    txtPrivateData = ui_->txtPrivateData;
    txtDetectedRec = ui_->txtDetectedRec;
    privateDataTableView = ui_->privateDataTableView;
    checkBoxAll = ui_->checkBoxAll;
    placeHolderView = ui_->placeHolderView;
    btnEraseNow = ui_->btnEraseNow;
    prgIndicator = ui_->prgIndicator;
    btnBack = ui_->btnBack;
    nextProcessTooltip = ui_->nextProcessTooltip;
    txtNextProcess = ui_->txtNextProcess;
    nextProcessImg = ui_->nextProcessImg;
    txtEraseThoroughly = ui_->txtEraseThoroughly;
    txtSetupDeviceTips = ui_->txtSetupDeviceTips;
    doneImgView = ui_->doneImgView;
    btnDone = ui_->btnDone;

    privateDataTableView->setTableColumns({{QStringLiteral("privatedatas"), QString(), 270}});
    privateDataTableView->setHeaderVisible(false);
    privateDataTableView->setSelectedRowFillColor(QColor(22, 171, 235));
    privateDataTableView->registerViewFactory(QStringLiteral("privatedatas"), [] {
        auto* cell = new QWidget;
        auto* h = new QHBoxLayout(cell);
        h->setContentsMargins(6, 2, 6, 2);
        auto* check = new platform::CheckBox;
        check->setObjectName(QStringLiteral("privatedataCheck"));
        check->setAllowsMixedState(true);
        auto* img = new QLabel;
        img->setObjectName(QStringLiteral("privatedataImg"));
        img->setFixedSize(24, 24);
        auto* title = new platform::Label;
        title->setObjectName(QStringLiteral("privatedataTitle"));
        h->addWidget(check);
        h->addWidget(img);
        h->addWidget(title, 1);
        return cell;
    });
    checkBoxAll->setAction([](platform::CheckBox*) {});  // slotCheckAll: does nothing
    checkBoxAll->setHidden(true);  // it can never turn on: the hidden WeChat row is never checked
    btnBack->setAction([this](platform::Button*) { slotBack(); });
    btnEraseNow->setAction([this](platform::Button*) { slotEraseNow(); });
    btnDone->setAction([this](platform::Button*) { slotEraseThoroughly(); });
    nextProcessImg->setPixmap(platform::namedPixmap(QStringLiteral("eraseWaiting")));
    doneImgView->setPixmap(platform::namedPixmap(QStringLiteral("eraseDone")));

    // awakeFromNib
    isFirstRun_ = true;
    installMsgView();
    for (const QString& key : paneOrder_)
        panes_[key]->awakeFromNib();
    prgIndicator->setHidden(true);
    const qint64 msgRow = mainTableViewIndex(QStringLiteral("msg"));
    if (msgRow != -1)
        selectPrivateDataIndexInTableView(msgRow);
    setDectectRecords();
    return w;
}

void QNEraseData::windowDidLoad() {
    initUI();
    privateDataTableView->setDelegate(this);
    messageTableView->setDelegate(this);
    msgDetailTableView->setDelegate(this);
    if (mainTableViewSelectedRow_ >= 0)
        privateDataTableView->selectRow(mainTableViewSelectedRow_);
    for (const QString& key : paneOrder_)
        panes_[key]->windowDidLoad();
    restoreProgress_ = platform::observeOnMainThread(
        N::kRestoreProgress, nullptr, life_, [this](const platform::Notification& n) { handleRestoreProgress(n); });
    restoreResult_ = platform::observeOnMainThread(
        N::kRestoreResult, nullptr, life_, [this](const platform::Notification& n) { handleRestoreResult(n); });
    updateCheckBoxAllState();
    updateRmBtnState();
}

void QNEraseData::initUI() {
    QWidget* w = window();
    QNCommonUtilities::setWindowBackground(w, QNCommonUtilities::winBackgroundColor());
    const QColor primary = QNCommonUtilities::textColor();
    const QColor secondary = QNCommonUtilities::attachedColor();
    NSControlUtility::updateTextColor_title_fontSize(txtPrivateData, primary,
                                                     text(QStringLiteral("privateData.title"), kTable), 14);
    NSControlUtility::updateTextColor_title_fontSize(btnBack, secondary, text(QStringLiteral("back.title")), 12);
    btnEraseNow->setBordered(false);
    btnEraseNow->setImagePosition(platform::ImagePosition::ImageOverlaps);
    btnEraseNow->setImage(platform::namedPixmap(QStringLiteral("erasePrivateN")));
    btnEraseNow->setMinimumSize(110, 32);
    NSControlUtility::updateTextColor_title_fontSize(btnEraseNow, QColor(Qt::white),
                                                     text(QStringLiteral("eraseNow.title"), kTable), 12);
    NSControlUtility::updateTextColor_title_fontSize(nextProcessTooltip, secondary,
                                                     text(QStringLiteral("restoring.title"), kTable), 12);
    NSControlUtility::updateTextColor_title_fontSize(txtNextProcess, primary, text(QStringLiteral("nextStep.title"), kTable),
                                                     13);
    NSControlUtility::updateTextColor_title_fontSize(txtEraseThoroughly, primary,
                                                     text(QStringLiteral("restorOK.title"), kTable), 14);
    NSControlUtility::updateTextColor_title_fontSize(txtSetupDeviceTips, secondary,
                                                     text(QStringLiteral("restorOK.tooltips"), kTable), 12);
    btnDone->setBordered(false);
    btnDone->setImagePosition(platform::ImagePosition::ImageOverlaps);
    btnDone->setImage(platform::namedPixmap(QStringLiteral("erasePrivateN")));
    btnDone->setMinimumSize(110, 32);
    NSControlUtility::updateTextColor_title_fontSize(btnDone, QColor(Qt::white), text(QStringLiteral("done.title")), 12);
}

QString QNEraseData::recordCountLine() const {
    return QStringLiteral("%1 %2.").arg(recordCount()).arg(text(QStringLiteral("recDetected.text"), kTable));
}

void QNEraseData::setDectectRecords() {
    if (!txtDetectedRec)
        return;
    platform::AttributedString line;
    if (auto run = NSAttributedStringUtility::attributeTextColor_title_font(
            QColor(241, 78, 106), QString::number(recordCount()), NSFontUtility::newFont(txtDetectedRec->font(), 16)))
        line.append(*run);
    if (auto run = NSAttributedStringUtility::attributeTextColor_title_font(
            QNCommonUtilities::attachedColor(),
            QStringLiteral(" %1.").arg(text(QStringLiteral("recDetected.text"), kTable)),
            NSFontUtility::newFont(txtDetectedRec->font(), 12)))
        line.append(*run);
    txtDetectedRec->setAttributedStringValue(line);
}

// ---- Table routing ----

QNEraseDataPane* QNEraseData::paneForTable(const platform::TableView* table) const {
    if (isChatTable(table))
        return currentMessagingPane();
    for (const QString& key : paneOrder_)
        if (panes_.at(key)->ownsTable(table))
            return panes_.at(key).get();
    return nullptr;
}

qint64 QNEraseData::numberOfRowsInTableView(platform::TableView* table) {
    if (table == privateDataTableView)
        return rows_.size() - 1;  // the last row (WeChat) is never shown
    if (auto* p = paneForTable(table))
        return p->numberOfRows(table);
    return 0;  // the chat tables while the current row is no chat kind, too
}

QWidget* QNEraseData::tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId,
                                                       qint64 row) {
    if (table == privateDataTableView) {
        if (row < 0 || row >= rows_.size() - 1)
            return nullptr;
        QWidget* cell = table->makeViewWithIdentifier(QStringLiteral("privatedatas"));
        if (!cell)
            return nullptr;
        const QString key = rows_[row].key;
        auto* check = cell->findChild<platform::CheckBox*>(QStringLiteral("privatedataCheck"));
        auto* img = cell->findChild<QLabel*>(QStringLiteral("privatedataImg"));
        auto* title = cell->findChild<platform::Label*>(QStringLiteral("privatedataTitle"));
        check->setTag(row);
        check->setState(dataSourceState(key));
        check->setEnabled(dataSourceIsValid(key) && !isRestoreingOrDeleting());
        check->setAction([this](platform::CheckBox* box) { clickSelectItem(box->tag(), box->state() != 0); });
        const bool current = row == mainTableViewSelectedRow_;
        const QString base = privateDataImgName(key);
        img->setPixmap(base.isEmpty() ? QPixmap()
                                      : platform::namedPixmap(base + (current ? QStringLiteral("_s") : QStringLiteral("_n"))));
        NSControlUtility::updateTextColor_title_fontSize(
            title, current ? QColor(Qt::white) : QNCommonUtilities::attachedColor(),
            QStringLiteral("%1 (%2)").arg(privateDataTitle(key)).arg(privateDataItemCount(key)), 13);
        return cell;
    }
    if (auto* p = paneForTable(table))
        return p->viewFor(table, columnId, row);
    return table->makeViewWithIdentifier(columnId);
}

double QNEraseData::tableView_heightOfRow(platform::TableView* table, qint64 row) {
    if (table == privateDataTableView)
        return 36;
    if (auto* p = paneForTable(table))
        return p->heightOfRow(table, row);
    return isChatTable(table) ? 16 : table->rowHeight();
}

platform::TableRowView* QNEraseData::tableView_rowViewForRow(platform::TableView* table, qint64) {
    if (table == privateDataTableView) {
        auto* rv = new platform::TableRowView;
        rv->setSelectedFillColor(QColor(22, 171, 235));
        return rv;
    }
    return nullptr;
}

void QNEraseData::tableViewSelectionDidChange(platform::TableView* table) {
    if (table == privateDataTableView) {
        selectPrivateDataIndexInTableView(table->selectedRow());
        // A chat kind starts with no conversation selected.
        if (auto* chat = currentMessagingPane()) {
            if (messageTableView)
                messageTableView->deselectAll();
            chat->selectionDidChange(table);
        }
        return;
    }
    if (auto* p = paneForTable(table))
        p->selectionDidChange(table);
}

QNEraseDataPane* QNEraseData::paneForComboBox(const platform::ComboBox* comboBox) const {
    if (!comboBox)
        return nullptr;
    for (const QString& key : paneOrder_)
        if (panes_.at(key)->ownsComboBox(comboBox))
            return panes_.at(key).get();
    return nullptr;
}

qint64 QNEraseData::numberOfItemsInComboBox(platform::ComboBox* comboBox) {
    auto* p = paneForComboBox(comboBox);
    return p ? p->numberOfItems(comboBox) : 0;
}

QVariant QNEraseData::comboBox_objectValueForItemAtIndex(platform::ComboBox* comboBox, qint64 index) {
    auto* p = paneForComboBox(comboBox);
    return p ? p->objectValue(comboBox, index) : QVariant();
}

void QNEraseData::comboBoxSelectionDidChange(platform::ComboBox* comboBox) {
    if (auto* p = paneForComboBox(comboBox))
        p->comboBoxSelectionDidChange(comboBox);
}

void QNEraseData::intallPrivateDataShowView(QWidget* view) {
    if (!view || !placeHolderView)
        return;
    if (shownPane_ && shownPane_ != view)
        shownPane_->hide();
    if (view->parentWidget() != placeHolderView)
        placeHolderView->layout()->addWidget(view);
    view->show();
    shownPane_ = view;
}

// ---- Device events, Back, Done ----

void QNEraseData::deviceDidDisconnectedEx() {
    if (!isRestoreingOrDeleting() && !ended_)
        slotBack();
}

void QNEraseData::deviceDidConnectedEx() {
    // Only the device that is restoring counts, and only once its restore
    // was requested; the done view needs the restore's success as well.
    if (state_ != State::Restoring && state_ != State::WaitingForDevice)
        return;
    auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (pelmara && !restoreDevice_.isEmpty() &&
        pelmara->deviceUIID().compare(restoreDevice_, Qt::CaseInsensitive) != 0)
        return;
    deviceBack_ = true;
    showDoneIfReady();
}

void QNEraseData::showDoneIfReady() {
    if (!restoreSucceeded_ || !deviceBack_ || ended_)
        return;
    state_ = State::Done;
    contentStack->setCurrentWidget(eraseThoroughly);
    QNCommonUtilities::postAllowRevcDeviceDisconnected();
}

void QNEraseData::endAsBack() {
    if (!ended_)
        slotBack();
}

void QNEraseData::slotBack() {
    if (ended_)
        return;
    isWillCloseWindow_ = true;
    if (isRestoreingOrDeleting()) {
        cancelled_->store(true);
        slotStop();
        if (isRestoreingOrDeleting())
            return;
    }
    isWillCloseWindow_ = false;
    closeSheet(platform::kSheetReturnBack);
}

void QNEraseData::slotEraseThoroughly() {
    if (ended_)
        return;
    isWillCloseWindow_ = true;
    cancelled_->store(true);
    state_ = State::Reviewing;
    closeSheet(platform::kSheetReturnDone);
}

void QNEraseData::postAllowDeviceEvents() {
    QNCommonUtilities::postAllowRevcDeviceConnected();
    QNCommonUtilities::postAllowRevcDeviceDisconnected();
}

void QNEraseData::closeSheet(int code) {
    ended_ = true;
    postAllowDeviceEvents();
    endSheetOnParent(code);
}
