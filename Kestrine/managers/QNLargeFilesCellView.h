#pragma once

#include "platform/core/MainThreadObserver.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>

class QNDeviceFileRecord;
class QNPhotoItem;
namespace platform::media {
class ImageCache;
}

// One row of the large-file manager: check box, thumbnail (or the type's
// placeholder with a spinner while it is made), name, format and size. What an
// item's background work produces later arrives by the item's notifications.
// A row is reused for other items: every configuration drops what was
// observed or queued for the item shown before. Thumbnail files are decoded
// off the main thread by the rows' shared picture cache.
class QNLargeFilesCellView : public QWidget {
    Q_OBJECT
public:
    // The notification the manager posts with the enabled state of the rows'
    // check boxes (payload: bool).
    static inline const QString kViewEnabledNotification = QStringLiteral("qnlfvenn");

    explicit QNLargeFilesCellView(QWidget* parent = nullptr);
    ~QNLargeFilesCellView() override;

    static double rowHeightOfTableView() { return 48.0; }

    // Configure the row. `thumbJobs` (may be null) holds the items whose
    // thumbnail job was already started, so each item gets one job however
    // often its row is configured.
    void updateUI(const std::shared_ptr<QNDeviceFileRecord>& record, QSet<const void*>* thumbJobs = nullptr);
    void updateUIFromPhoto(const std::shared_ptr<QNPhotoItem>& item, QSet<const void*>* thumbJobs = nullptr);

    bool isInstallThumbImage() const { return isInstallThumbImage_; }
    bool isInstallTitle() const { return isInstallTitle_; }
    QString loadAliasNotification() const { return loadAliasNotification_; }
    QString loadThumbImgNotification() const { return loadThumbImgNotification_; }
    QString checkChangedOutsideNotification() const { return checkChangedOutsideNotification_; }
    bool isLoading() const;

    QPointer<platform::CheckBox> btnSelect;
    QPointer<QLabel> imgView;
    QPointer<platform::Label> txtFileName;
    QPointer<platform::Label> txtFormat;
    QPointer<platform::Label> txtFileSize;
    QPointer<QProgressBar> mLoadingProgressIndicator;

private:
    // Steps shared by both kinds: drop the old item's observers and hops,
    // clear the marks, image and spinner. Answers the new configuration's token.
    void reset();
    void uninstallNotifications();
    void observeCheck(const QString& name, const void* item, std::function<bool()> isSelected);
    void setFormatFrom(const QString& path);
    void showImage(const QImage& image);
    // The placeholder now; the file's picture once decoded, if this
    // configuration is still the row's.
    void showThumbFile(const QString& path, const QImage& placeholder);
    void launchSpinner();
    void checkSpinner();
    void installRecordThumb(const QNDeviceFileRecord& record);
    void installRecordTitle(const QNDeviceFileRecord& record);
    void installPhotoThumb(const QNPhotoItem& item);

    bool isInstallThumbImage_ = false;
    bool isInstallTitle_ = false;
    QString loadAliasNotification_;
    QString loadThumbImgNotification_;
    QString checkChangedOutsideNotification_;
    bool observesEnabled_ = false;

    // The item shown now (never owned) and a token for this configuration
    // alone: a hop queued for an earlier item is guarded by that item's
    // token, which is gone once the row is configured again.
    const void* current_ = nullptr;
    platform::LifeToken configuration_;
    platform::LifeToken life_ = platform::makeLifeToken();
    std::shared_ptr<platform::media::ImageCache> thumbs_;
    platform::Observation enabled_;
    platform::Observation checkChanged_;
    platform::Observation loadAlias_;
    platform::Observation loadThumb_;
};

// The bar above the large-file table: check-all box and the column captions.
class QNLargeFilesTitleCellView : public QWidget {
    Q_OBJECT
public:
    explicit QNLargeFilesTitleCellView(QWidget* parent = nullptr);
    static double rowHeightOfTableView() { return 48.0; }

    QPointer<platform::CheckBox> btnSelectAll;
    QPointer<platform::Label> txtThumbImg;
    QPointer<platform::Label> txtFileName;
    QPointer<platform::Label> txtFormat;
    QPointer<platform::Label> txtFileSize;
};
