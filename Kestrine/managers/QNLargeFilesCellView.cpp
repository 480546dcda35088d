#include "Kestrine/managers/QNLargeFilesCellView.h"

#include "Kestrine/interfaces/QNPhotoItem.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/NotificationCenter.h"
#include "platform/media/ImageCache.h"

#include <QFileInfo>
#include <QImage>
#include <QPixmap>

namespace {

// Column geometry shared by the rows and the title bar.
constexpr int kBoxX = 14, kThumbX = 52, kNameX = 124, kFormatX = 430, kSizeX = 515;
constexpr int kNameW = 290, kFormatW = 80, kSizeW = 110, kThumb = 40;

QString extensionOfLastComponent(const QString& path) {
    const QString last = path.section(QLatin1Char('/'), -1);
    if (last.isEmpty())
        return {};
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

// One cache for all rows while any row exists: a manager window's rows share
// decodes, and the next window (the next scan's files) starts afresh.
std::shared_ptr<platform::media::ImageCache> rowThumbnailCache() {
    static std::weak_ptr<platform::media::ImageCache> shared;
    auto cache = shared.lock();
    if (!cache) {
        cache = std::make_shared<platform::media::ImageCache>(16ll * 1024 * 1024, kThumb * 2,
                                                              platform::media::ImageCache::Scale::Fit);
        shared = cache;
    }
    return cache;
}

QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && name.indexOf(QLatin1Char('/'), dot) < 0 ? name.left(dot) : name;
}

QString baseNameOfLastComponent(const QString& path) { return withoutExtension(path.section(QLatin1Char('/'), -1)); }

// A record's display name is a title, which may hold a slash ("Day/Night").
QString recordName(const QNDeviceFileRecord& record) { return withoutExtension(record.placeHolderFileName()); }

}  // namespace

QNLargeFilesCellView::QNLargeFilesCellView(QWidget* parent) : QWidget(parent), thumbs_(rowThumbnailCache()) {
    btnSelect = new platform::CheckBox(this);
    btnSelect->setAllowsMixedState(false);
    btnSelect->setGeometry(kBoxX, 14, 20, 20);
    imgView = new QLabel(this);
    imgView->setGeometry(kThumbX, 4, kThumb, kThumb);
    imgView->setAlignment(Qt::AlignCenter);
    txtFileName = new platform::Label(this);
    txtFileName->setGeometry(kNameX, 14, kNameW, 20);
    txtFormat = new platform::Label(this);
    txtFormat->setGeometry(kFormatX, 14, kFormatW, 20);
    txtFileSize = new platform::Label(this);
    txtFileSize->setGeometry(kSizeX, 14, kSizeW, 20);
    mLoadingProgressIndicator = new QProgressBar(this);
    mLoadingProgressIndicator->setRange(0, 0);  // busy
    mLoadingProgressIndicator->setTextVisible(false);
    mLoadingProgressIndicator->setGeometry(kThumbX + 4, 38, kThumb - 8, 4);
    mLoadingProgressIndicator->setHidden(true);
}

QNLargeFilesCellView::~QNLargeFilesCellView() {
    life_.reset();
    configuration_.reset();
    uninstallNotifications();
    enabled_.remove();
}

bool QNLargeFilesCellView::isLoading() const {
    return mLoadingProgressIndicator && !mLoadingProgressIndicator->isHidden();
}

void QNLargeFilesCellView::uninstallNotifications() {
    checkChanged_.remove();
    loadAlias_.remove();
    loadThumb_.remove();
}

void QNLargeFilesCellView::reset() {
    if (!observesEnabled_) {
        observesEnabled_ = true;
        // Posted by the manager on the main thread: no hop.
        enabled_ = platform::NotificationCenter::defaultCenter().addObserver(
            kViewEnabledNotification, nullptr, [this](const platform::Notification& n) {
                if (n.payload().isValid() && btnSelect)
                    btnSelect->setEnabled(n.payload().toBool());
            });
    }
    uninstallNotifications();
    // Hops already queued for the earlier item hold the old token and drop.
    configuration_ = platform::makeLifeToken();
    current_ = nullptr;
    loadAliasNotification_.clear();
    loadThumbImgNotification_.clear();
    checkChangedOutsideNotification_.clear();
    isInstallThumbImage_ = false;
    isInstallTitle_ = false;
    imgView->setPixmap(QPixmap());
    mLoadingProgressIndicator->setHidden(true);
}

void QNLargeFilesCellView::observeCheck(const QString& name, const void* item, std::function<bool()> isSelected) {
    checkChangedOutsideNotification_ = name;
    if (name.isEmpty())
        return;
    checkChanged_ = platform::observeOnMainThread(
        name, nullptr, std::weak_ptr<const void>(configuration_),
        [this, item, isSelected = std::move(isSelected)](const platform::Notification& n) {
            if (n.object() != item || current_ != item)
                return;
            btnSelect->setState(isSelected() ? platform::kCheckStateOn : platform::kCheckStateOff);
        });
}

void QNLargeFilesCellView::setFormatFrom(const QString& path) {
    txtFormat->setStringValue(extensionOfLastComponent(path).toUpper());
}

void QNLargeFilesCellView::showImage(const QImage& image) {
    if (image.isNull()) {
        imgView->setPixmap(QPixmap());
        return;
    }
    imgView->setPixmap(QPixmap::fromImage(image.scaled(kThumb, kThumb, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void QNLargeFilesCellView::showThumbFile(const QString& path, const QImage& placeholder) {
    showImage(placeholder);
    if (path.isEmpty())
        return;
    const std::weak_ptr<const void> token(configuration_);
    const void* item = current_;
    // Answers now when cached, else later on the main thread.
    thumbs_->request(path, [this, token, item](const QImage& image) {
        if (token.expired() || current_ != item || image.isNull())
            return;
        showImage(image);
    });
}

void QNLargeFilesCellView::launchSpinner() {
    if (isInstallThumbImage_ && isInstallTitle_)
        return;
    mLoadingProgressIndicator->setHidden(false);
}

void QNLargeFilesCellView::checkSpinner() {
    if (isInstallThumbImage_ && isInstallTitle_)
        mLoadingProgressIndicator->setHidden(true);
}

// ---- records --------------------------------------------------------------------------

void QNLargeFilesCellView::installRecordThumb(const QNDeviceFileRecord& record) {
    const QImage placeholder = QNCommonUtilities::defaultThumbImgOfDevFileRec(&record);
    if (!record.isPreparedThumbImage()) {
        showImage(placeholder);
        return;
    }
    if (isInstallThumbImage_)
        return;
    isInstallThumbImage_ = true;
    showThumbFile(record.thumbImgFilePath(), placeholder);
}

void QNLargeFilesCellView::installRecordTitle(const QNDeviceFileRecord& record) {
    if (!record.isPreparedAlias() || isInstallTitle_)
        return;
    isInstallTitle_ = true;
    const QString name = recordName(record);
    if (!name.isEmpty())
        txtFileName->setStringValue(name);
}

void QNLargeFilesCellView::updateUI(const std::shared_ptr<QNDeviceFileRecord>& record, QSet<const void*>* thumbJobs) {
    reset();
    if (!record)
        return;
    const QNDeviceFileRecord* r = record.get();
    current_ = r;
    std::weak_ptr<QNDeviceFileRecord> weak = record;
    observeCheck(record->checkChangedOutsideNotification(), r, [weak] {
        const auto locked = weak.lock();
        return locked && locked->isSelected();
    });
    btnSelect->setState(record->isSelected() ? platform::kCheckStateOn : platform::kCheckStateOff);
    setFormatFrom(record->stSrcFilePath());
    txtFileSize->setStringValue(QNCommonUtilities::sizeFormat(quint64(std::max<qint64>(0, record->fileSize()))));
    installRecordThumb(*record);
    installRecordTitle(*record);
    if (record->mDeviceFileRecType() == QNDeviceFileRecord::kTypeOther) {
        // Nothing to load; the name is still shown.
        isInstallThumbImage_ = true;
        if (!isInstallTitle_) {
            isInstallTitle_ = true;
            const QString name = recordName(*record);
            if (!name.isEmpty())
                txtFileName->setStringValue(name);
        }
    }
    if (isInstallThumbImage_ && isInstallTitle_)
        return;

    // Register for what is awaited, each with this configuration's token.
    const std::weak_ptr<const void> token(configuration_);
    if (record->mDeviceFileRecType() == QNDeviceFileRecord::kTypeAudio && !record->isPreparedAlias()) {
        loadAliasNotification_ = record->LoadAliasNotification();
        if (!loadAliasNotification_.isEmpty())
            loadAlias_ = platform::observeOnMainThread(loadAliasNotification_, r, token, [this, weak, r](const platform::Notification&) {
                const auto locked = weak.lock();
                if (!locked || current_ != r)
                    return;
                installRecordTitle(*locked);
                checkSpinner();
            });
    }
    if (!record->isPreparedThumbImage()) {
        loadThumbImgNotification_ = record->LoadThumbImgNotification();
        if (!loadThumbImgNotification_.isEmpty())
            loadThumb_ = platform::observeOnMainThread(loadThumbImgNotification_, r, token, [this, weak, r](const platform::Notification&) {
                const auto locked = weak.lock();
                if (!locked || current_ != r)
                    return;
                installRecordThumb(*locked);
                // The work has ended: a record that gave no thumbnail keeps its placeholder.
                isInstallThumbImage_ = true;
                checkSpinner();
            });
    }
    launchSpinner();
    if (!thumbJobs || !thumbJobs->contains(r)) {
        if (thumbJobs)
            thumbJobs->insert(r);
        record->checkNeededInfoAsynchronously();
    }
    // The work may have ended between the first look and the observation.
    if (record->isPreparedThumbImage() && !isInstallThumbImage_) {
        installRecordThumb(*record);
        checkSpinner();
    }
}

// ---- photo items ----------------------------------------------------------------------

void QNLargeFilesCellView::installPhotoThumb(const QNPhotoItem& item) {
    const QImage placeholder = QNCommonUtilities::defaultThumbImgOfPhotoItem(&item);
    const QString path = item.localThumbFilePath();
    if (path.isEmpty()) {
        showImage(placeholder);
        return;
    }
    if (isInstallThumbImage_)
        return;
    isInstallThumbImage_ = true;
    showThumbFile(path, placeholder);
}

void QNLargeFilesCellView::updateUIFromPhoto(const std::shared_ptr<QNPhotoItem>& item, QSet<const void*>* thumbJobs) {
    reset();
    if (!item)
        return;
    const QNPhotoItem* p = item.get();
    current_ = p;
    std::weak_ptr<QNPhotoItem> weak = item;
    observeCheck(item->checkChangedOutsideNotification(), p, [weak] {
        const auto locked = weak.lock();
        return locked && locked->isSelected();
    });
    btnSelect->setState(item->isSelected() ? platform::kCheckStateOn : platform::kCheckStateOff);
    const QString devicePath = item->deviceFilePath();
    setFormatFrom(devicePath);
    txtFileSize->setStringValue(QNCommonUtilities::sizeFormat(quint64(std::max<qint64>(0, item->numOriginalFileSize()))));
    installPhotoThumb(*item);
    if (!isInstallTitle_) {
        isInstallTitle_ = true;
        const QString name = baseNameOfLastComponent(devicePath);
        if (!name.isEmpty())
            txtFileName->setStringValue(name);
    }
    if (isInstallThumbImage_)
        return;
    if (item->localThumbFilePath().isEmpty() && item->photoItemType() == 1) {
        loadThumbImgNotification_ = item->LoadThumbImgNotification();
        if (!loadThumbImgNotification_.isEmpty())
            loadThumb_ = platform::observeOnMainThread(
                loadThumbImgNotification_, p, std::weak_ptr<const void>(configuration_),
                [this, weak, p](const platform::Notification&) {
                    const auto locked = weak.lock();
                    if (!locked || current_ != p)
                        return;
                    installPhotoThumb(*locked);
                    isInstallThumbImage_ = true;  // the job has ended, with or without a thumbnail
                    checkSpinner();
                });
    }
    if (thumbJobs && thumbJobs->contains(p) && !QNCommonUtilities::isMakingVideoThumbFile(p)) {
        // Its job has ended (observed above, so none can end unseen): what
        // it made is shown, or the placeholder stays; nothing spins.
        installPhotoThumb(*item);
        isInstallThumbImage_ = true;
        return;
    }
    launchSpinner();
    if (!thumbJobs || !thumbJobs->contains(p)) {
        if (thumbJobs)
            thumbJobs->insert(p);
        QNCommonUtilities::makeVideoThumbFileAsynchronously(item);
    }
}

// ---- title bar ------------------------------------------------------------------------

QNLargeFilesTitleCellView::QNLargeFilesTitleCellView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(int(rowHeightOfTableView()) - 16);
    btnSelectAll = new platform::CheckBox(this);
    btnSelectAll->setGeometry(kBoxX, 6, 20, 20);
    txtThumbImg = new platform::Label(QStringLiteral("Thumbnail"), this);
    txtThumbImg->setGeometry(kThumbX - 12, 6, kNameX - kThumbX + 10, 20);
    txtFileName = new platform::Label(QStringLiteral("Name"), this);
    txtFileName->setGeometry(kNameX, 6, kNameW, 20);
    txtFormat = new platform::Label(QStringLiteral("Format"), this);
    txtFormat->setGeometry(kFormatX, 6, kFormatW, 20);
    txtFileSize = new platform::Label(QStringLiteral("Size"), this);
    txtFileSize->setGeometry(kSizeX, 6, kSizeW, 20);
}
