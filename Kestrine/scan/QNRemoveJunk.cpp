#include "Kestrine/scan/QNRemoveJunk.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/scan/QNJunkEntryKey.h"
#include "Kestrine/scan/QNRemoveJunkDetail.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/data/Path.h"
#include "platform/widgets/SheetCodes.h"

#include "ui_QNRemoveJunk.h"

#include <QFrame>

namespace {

QColor grey(double g) {
    return QColor::fromRgbF(float(g), float(g), float(g), 1.0f);
}

const QColor kRunningTitle = QColor::fromRgbF(29 / 255.0f, 167 / 255.0f, 238 / 255.0f, 1.0f);

}  // namespace

QNRemoveJunk::QNRemoveJunk(const QNJunkCategoryList& junks)
    : textColor(Qt::white), attachedTextColor(grey(0.6)), junks_(junks) {
    // installJunkList: the top-level list is ours, the categories are shared.
    const QString keys[kCategoryCount][3] = {
        {QNJunkKeys::kDiagnostics, QStringLiteral("junk.diagnosticData.title"), QStringLiteral("junk.diagnosticData.tooltips")},
        {QNJunkKeys::kDownloads, QStringLiteral("junk.downloadTemp.title"), QStringLiteral("junk.downloadTemp.tooltips")},
        {QNJunkKeys::kUserStorage, QStringLiteral("junk.userStorages.title"), QStringLiteral("junk.userStorages.tooltips")},
        {QNJunkKeys::kPhotoCaches, QStringLiteral("junk.photoCaches.title"), QStringLiteral("junk.photoCaches.tooltips")},
        {QNJunkKeys::kSyncFailed, QStringLiteral("junk.syncFiles.title"), QStringLiteral("junk.syncFiles.tooltips")},
    };
    for (int i = 0; i < kCategoryCount; ++i) {
        categories_[size_t(i)].key = keys[i][0];
        categories_[size_t(i)].titleKey = keys[i][1];
        categories_[size_t(i)].tipsKey = keys[i][2];
    }
    disconnected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { slotBack(); });
}

QNRemoveJunk::~QNRemoveJunk() {
    life_.reset();
    disconnected_.remove();
}

void QNRemoveJunk::registerWithLauncher() {
    QNFeatureSheetFactories::shared().makeRemoveJunk = [](const QVariant& junks) -> std::shared_ptr<QNFeatureSheet> {
        return std::make_shared<QNRemoveJunk>(junks.value<QNJunkCategoryList>());
    };
}

// ---- window ---------------------------------------------------------------------------

QWidget* QNRemoveJunk::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNRemoveJunk>();
    ui_->setupUi(w);
    auto& c = categories_;
    c[0].box = ui_->btnDiagnostic;
    c[0].tips = ui_->txtDiagnosticTips;
    c[0].size = ui_->labelDiagnostic;
    c[0].bar = ui_->prgDiagnostic;
    c[0].detail = ui_->btnDiagnosticDetail;
    c[0].title = ui_->labelDiagnosticTitle;
    c[1].box = ui_->btnDownload;
    c[1].tips = ui_->txtDownloadTips;
    c[1].size = ui_->labelDownload;
    c[1].bar = ui_->prgDownload;
    c[1].detail = ui_->btnDownloadDetail;
    c[1].title = ui_->labelDownloadTitle;
    c[2].box = ui_->btnUserStorage;
    c[2].tips = ui_->txtStorageTips;
    c[2].size = ui_->labelUserStorage;
    c[2].bar = ui_->prgUserStorage;
    c[2].detail = ui_->btnUserStorageDetail;
    c[2].title = ui_->labelUserStorageTitle;
    c[3].box = ui_->btnPhoto;
    c[3].tips = ui_->txtPhotoTips;
    c[3].size = ui_->labelPrgPhoto;
    c[3].bar = ui_->prgPhoto;
    c[3].detail = ui_->btnPhotoDetail;
    c[3].title = ui_->labelPhotoTitle;
    c[4].box = ui_->btniTunesSync;
    c[4].tips = ui_->txtiTunesSyncTips;
    c[4].size = ui_->labeliTunesSync;
    c[4].bar = ui_->prgiTunesSync;
    c[4].detail = ui_->btniTunesSyncDetail;
    c[4].title = ui_->labeliTunesSyncTitle;
    btnToolTips = ui_->btnToolTips;
    btnRemove = ui_->btnRemove;
    btnBack = ui_->btnBack;
    lineBox = ui_->lineBox;

    void (QNRemoveJunk::*const details[])() = {&QNRemoveJunk::slotDiagnositic, &QNRemoveJunk::slotDownload,
                                                &QNRemoveJunk::slotUserStorage, &QNRemoveJunk::slotiTunesPhotoCaches,
                                                &QNRemoveJunk::slotiTunesSyncFiles};
    void (QNRemoveJunk::*const checks[])() = {&QNRemoveJunk::checkDiagnositic, &QNRemoveJunk::checkDownload,
                                               &QNRemoveJunk::checkUserStorage, &QNRemoveJunk::checkiTunesPhotoCaches,
                                               &QNRemoveJunk::checkiTunesSyncFiles};
    for (int i = 0; i < kCategoryCount; ++i) {
        auto detail = details[i];
        auto check = checks[i];
        c[size_t(i)].detail->setAction([this, detail](platform::Button*) { (this->*detail)(); });
        c[size_t(i)].box->setAllowsMixedState(false);
        c[size_t(i)].box->setAction([this, check](platform::CheckBox*) { (this->*check)(); });
        c[size_t(i)].detail->setBordered(false);
        c[size_t(i)].detail->setImagePosition(platform::ImagePosition::ImageOnly);
    }
    btnRemove->setAction([this](platform::Button*) { slotRemove(); });
    btnBack->setAction([this](platform::Button*) { slotBack(); });
    btnRemove->setBordered(false);
    btnBack->setBordered(false);
    btnBack->setImage(platform::namedPixmap(QStringLiteral("backErasePrivate")));
    return w;
}

void QNRemoveJunk::windowDidLoad() {
    setupRemoveEnabled();
    initUI();
    updateUIPanel();
    setupRemoveEnabled();
}

void QNRemoveJunk::initUI() {
    using NSControlUtility::updateTextColor_title_fontSize;
    updateTextColor_title_fontSize(btnToolTips, grey(0.2), platform::localizedString(QStringLiteral("junk.tooltips")), 14);
    for (auto& c : categories_) {
        updateTextColor_title_fontSize(c.box, grey(0.6), platform::localizedString(c.titleKey), 14);
        c.title->setHidden(true);
        updateTextColor_title_fontSize(c.tips, grey(0.4), platform::localizedString(c.tipsKey), 13);
    }
    updateTextColor_title_fontSize(btnBack, grey(0.4), platform::localizedString(QStringLiteral("back.title")), 12);
    updateTextColor_title_fontSize(btnRemove, textColor, platform::localizedString(QStringLiteral("remove.title")), 12);
    categories_[0].box->setEnabled(true);
}

// ---- lookups --------------------------------------------------------------------------

int QNRemoveJunk::categoryIndex(const QString& key) const {
    if (key.isEmpty())
        return -1;
    for (int i = 0; i < kCategoryCount; ++i) {
        if (categories_[size_t(i)].key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::shared_ptr<QNJunkEntryList> QNRemoveJunk::filesList(const QString& key) const {
    if (key.isEmpty())
        return nullptr;
    for (const auto& category : junks_) {
        if (!category || category->jtk.isEmpty())
            return nullptr;
        if (category->jtk.compare(key, Qt::CaseInsensitive) == 0)
            return category->jlk;
    }
    return nullptr;
}

quint64 QNRemoveJunk::totalFileSize(const QNJunkEntryList* list) {
    quint64 total = 0;
    if (!list)
        return 0;
    for (const auto& entry : *list) {
        if (entry)
            total += quint64(entry->st_size);
    }
    return total;
}

// ---- panels ---------------------------------------------------------------------------

void QNRemoveJunk::updateControlPanel(const QString& key) {
    resetOutputType();
    const int index = categoryIndex(key);
    if (index < 0)
        return;
    Category& c = categories_[size_t(index)];
    c.isPanel = true;
    const auto list = filesList(c.key);
    const quint64 size = (!list || list->isEmpty()) ? 0 : totalFileSize(list.get());
    c.size->setStringValue(QNCommonUtilities::sizeFormat(size));
    const bool detailOn = !isExportingOrDeleting() && size != 0;
    c.detail->setEnabled(detailOn);
    c.detail->setImage(platform::namedPixmap(detailOn ? QStringLiteral("junkNextN.png") : QStringLiteral("junkNextD.png")));
    if (c.box->state() == platform::kCheckStateOn && size == 0) {
        c.box->setState(platform::kCheckStateOff);
        c.box->setEnabled(false);
    }
}

void QNRemoveJunk::updateUIPanel() {
    for (const auto& c : categories_)
        updateControlPanel(c.key);
}

void QNRemoveJunk::resetOutputType() {
    for (auto& c : categories_)
        c.isPanel = false;
}

void QNRemoveJunk::resetClickFilesType() {
    for (auto& c : categories_)
        c.isClick = false;
}

void QNRemoveJunk::styleRemove(bool enabled) {
    btnRemove->setImage(platform::namedPixmap(enabled ? QStringLiteral("removeJunkN") : QStringLiteral("removeJunkD")));
    NSControlUtility::updateTextColor_title_fontSize(btnRemove, enabled ? textColor : attachedTextColor,
                                                     btnRemove->title(), 12);
}

void QNRemoveJunk::setupRemoveEnabled() {
    bool any = false;
    for (const auto& c : categories_) {
        const auto list = filesList(c.key);
        if (c.box->state() == platform::kCheckStateOn && list && !list->isEmpty())
            any = true;
    }
    btnRemove->setEnabled(any);
    styleRemove(any);
}

bool QNRemoveJunk::prepareRemove() {
    bool any = false;
    for (auto& c : categories_) {
        c.isSel = false;
        c.removed.clear();
    }
    for (auto& c : categories_) {
        const auto list = filesList(c.key);
        if (c.box && c.box->state() == platform::kCheckStateOn && list && !list->isEmpty()) {
            c.isSel = true;
            c.working = list;
            any = true;
        }
    }
    return any;
}

// ---- detail window --------------------------------------------------------------------

void QNRemoveJunk::openDetail(int index) {
    // Nothing may change the lists while a run reads them.
    if (isExportingOrDeleting())
        return;
    removeJunkDetail_.reset();
    resetClickFilesType();
    Category& c = categories_[size_t(index)];
    c.isClick = true;
    removeJunkDetail_ = std::make_shared<QNRemoveJunkDetail>(junks_, c.key);
    beginSheet(removeJunkDetail_.get(), [this](int) { windowDidEndSheet(); });
}

void QNRemoveJunk::windowDidEndSheet() {
    if (!removeJunkDetail_ || !removeJunkDetail_->isRemovedSuccessfully())
        return;
    for (const auto& c : categories_) {
        if (c.isClick) {
            updateControlPanel(c.key);
            break;
        }
    }
    resetClickFilesType();
}

// ---- the removal run ------------------------------------------------------------------

void QNRemoveJunk::slotRemove() {
    if (!runner_.claim())
        return;  // one run at a time
    if (!prepareRemove()) {
        runner_.release();
        return;
    }
    struct Step {
        int index;
        QNJunkEntryList items;  // the worker's own copy of the shared list
    };
    auto steps = std::make_shared<std::vector<Step>>();
    for (int i = 0; i < kCategoryCount; ++i) {
        if (categories_[size_t(i)].isSel)
            steps->push_back({i, *categories_[size_t(i)].working});
    }
    QNBatchRunner::Run run;
    run.start = [this] { startDeleteItems(); };
    run.begin = [this](const QNPrgItem& item) { beginPrgItem(item); };
    run.end = [this](const QNPrgItem& item) { endPrgItem(item); };
    run.work = [this, steps](QNBatchRunner::Worker& worker) {
        const QNBatchTexts texts = QNBatchTexts::load();
        for (const Step& step : *steps) {
            if (worker.isCancelled())
                continue;
            Category& c = categories_[size_t(step.index)];
            removeFileItems(worker, step.items, c.removed, c.key, texts);
        }
    };
    run.stop = [this] { stopDeleteItems(); };
    run.back = [this] { slotBack(); };
    auto self = weak_from_this().lock();
    if (!self) {  // not made with std::make_shared: nothing could keep it alive for the worker
        runner_.release();
        return;
    }
    runner_.launch(std::move(self), std::move(run));
}

void QNRemoveJunk::removeFileItems(QNBatchRunner::Worker& worker, const QNJunkEntryList& items,
                                   QNJunkEntryList& removed, const QString& filesType, const QNBatchTexts& texts) {
    const bool crash = filesType.compare(QNJunkKeys::kDiagnostics, Qt::CaseInsensitive) == 0;
    worker.runList(
        quint64(items.size()), filesType, texts,
        [&items](quint64 i) { return platform::path::lastPathComponent(items.at(qsizetype(i))->srcPath); },
        [&items, &removed, crash](quint64 i) {
            const auto& entry = items.at(qsizetype(i));
            const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
            if (!device)
                return false;
            const bool gone = crash ? device->removeCrashFilePath(entry->srcPath)
                                    : device->launchAfcRemoveFilePath(entry->srcPath);
            if (gone)
                removed.append(entry);
            return gone;
        });
}

void QNRemoveJunk::startDeleteItems() {
    enableUI(false);
}

void QNRemoveJunk::beginPrgItem(const QNPrgItem& item) {
    const int index = categoryIndex(item.fis);
    if (index < 0)
        return;
    auto* box = categories_[size_t(index)].box.data();
    NSControlUtility::updateTextColor_title_fontSize(box, kRunningTitle, box->title(), 14);
}

void QNRemoveJunk::endPrgItem(const QNPrgItem& item) {
    const int total = int(item.prt);
    const double percent = total > 0 ? int(item.pri) * 100.0 / total : 0;
    const int index = categoryIndex(item.fis);
    if (index < 0)
        return;
    Category& c = categories_[size_t(index)];
    NSControlUtility::updateTextColor_title_fontSize(c.box, grey(0.6), c.box->title(), 14);
    c.bar->setValue(int(percent));
}

void QNRemoveJunk::stopDeleteItems() {
    for (auto& c : categories_) {
        if (c.removed.isEmpty())
            continue;
        if (c.working)
            QNRemoveEqualJunkEntries(*c.working, c.removed);
        c.removed.clear();
    }
    if (!isCancelled()) {
        for (const auto& c : categories_) {
            if (c.isSel)
                updateControlPanel(c.key);
        }
        enableUI(true);
    }
    runner_.release();
}

void QNRemoveJunk::enableUI(bool enabled) {
    bool any = false;
    if (enabled)
        any = prepareRemove();
    for (auto& c : categories_) {
        c.box->setEnabled(enabled);
        const bool detailOn = enabled && c.isSel;
        c.detail->setEnabled(detailOn);
        if (enabled)
            c.detail->setImage(platform::namedPixmap(detailOn ? QStringLiteral("junkNextN.png") : QStringLiteral("junkNextD.png")));
    }
    btnRemove->setEnabled(enabled && any);
    styleRemove(enabled && any);
}

void QNRemoveJunk::slotBack() {
    if (runner_.back())
        endSheetOnParent(platform::kSheetReturnBack);
}
