#pragma once

#include "Kestrine/scan/QNScanParseContext.h"
#include "Kestrine/scan/QNScanResult.h"
#include "Kestrine/shell/QNFeatureSheets.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/WindowController.h"

#include <QImage>
#include <QPointer>
#include <QProgressBar>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
#include "Kestrine/scan/QNScanAnimationView.h"

namespace Ui { class QNScanResource; }

class QNPelmaraDelegate;

// The progress sheet of every device scan. Its worker reads the device type by
// type into the scan result and posts "Begin<Type>" / "Stop<Type>" around each
// step (and "BeginRemoteDevice" / "BeginRemoteStop" around a quick scan) on
// the main thread; the launcher acts on the Stop notifications.
//
// Made with std::make_shared: the worker keeps the sheet alive until it
// returns and hands its last reference back to the main thread.
class QNScanResource : public platform::WindowController, public QNScanSheet {
    Q_OBJECT
public:
    QNScanResource();
    ~QNScanResource() override;

    // Fills the launcher's entries for the scan sheet (main thread, at start-up).
    static void registerWithLauncher();

    // ---- As the launcher uses it (main thread)
    platform::WindowController* sheetWindowController() override { return this; }
    // Stops a scan under way (or ends an attached sheet) as Stop does.
    void endAsBack() override;
    void setScanTypeArguments(const QStringList& types) override;
    QStringList scanTypeArguments() const;
    void run() override;
    bool isCanncelled() const override { return isCanncelled_.load(); }
    QVariant scanResultList(const QString& type) const override;
    // The list's length: for "JunkFiles" its five categories, empty or not,
    // so a junk scan that found no files still opens the cleaner.
    qint64 scanResultListCount(const QString& type) const override;
    // The whole result, boxed as QNScanResult.
    QVariant scanResult() const override;
    QNScanResult scanResultValue() const;
    bool isShowScanProgress() const { return isShowScanProgress_; }
    // True from run() until the worker has returned.
    bool isWorkerRunning() const { return workerRunning_.load(); }

    // The object every notification of this sheet is posted with.
    const void* notificationObject() const { return static_cast<const platform::WindowController*>(this); }

    // Stop button, or the device gone.
    void clickStopScanning();

    // ---- Worker (any thread but main)
    void parse();
    void postParseNotificationName(const QString& name);

    // Scratch root of the local copies: "<temporary directory>photos/".
    QString scratchRoot() const { return scratchRoot_; }
    // The local path below the scratch root for a device path ("/" leads from
    // the device root). nullopt, logged, for a path that would leave the root,
    // name the root itself, or is empty or holds a NUL.
    std::optional<QString> scratchPathForDevicePath(const QString& devicePath) const;

    // ---- Junk, temporary files and photos (QNScanResource+Parse.cpp)
    void parseJunkFiles();
    void postScanJunkNotification(const QString& title);
    void parseTempFiles() {}
    void parsePhotos();
    bool prepareParsePhotoList();
    bool checkPhotoItem(const std::shared_ptr<QNPhotoItem>& item);
    static QString unusedMovFilePath(const QString& devicePath);
    static QStringList devPhotoThumbFileNameList(const QString& localConfigurationPath);
    QStringList devicePhotoThumbFiles(const QString& devicePhotoPath) const;
    static QString localPhotoThumbSubFilePath(const QString& devicePhotoPath, const QString& deviceThumbPath);
    void postScanDetailNotification(const QString& text);
    QNPhotoGroupList groupPhotoItems(const QList<std::shared_ptr<QNPhotoItem>>& images);

    QList<std::shared_ptr<QNPhotoItem>> localPhotoList() const;
    QStringList localPhotoThumbFileList() const;

    // ---- Large files (QNScanResource+LargeFiles.cpp) and apps (QNScanResource+Apps.cpp)
    void parseLargeFiles();
    QList<std::shared_ptr<QNDeviceFileRecord>> parseLargeFiles_mediaLib();
    QList<std::shared_ptr<QNDeviceFileRecord>> parseLargeFiles_pdf();
    void parseApps();
    QImage appIcon(const QString& bundleIdentifier);
    // What the large-file and app readers need of this scan: its stop flag,
    // its progress line and its scratch root.
    QNScanParseContext parseContext();

    // Outlets.
    QPointer<platform::Label> mLabelAnalyzNow;
    QPointer<platform::Label> mLabelScanTitle;
    QPointer<platform::Label> mLabelFoundItems;
    QPointer<QProgressBar> mScanProgressIndicator;
    QPointer<platform::Button> mBtnStop;
    QPointer<QNScanAnimationView> mImgView;
    QPointer<platform::Label> mLabelLeftTime;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    void initUI();
    void scanProgressInfoEx(const platform::Notification& notification);
    void deviceDidDisconnectedEx();
    void startProgressAnimation();

    // The result, guarded: the worker writes it while the main thread may read.
    template <class Fn>
    auto withResult(Fn&& fn) const {
        std::lock_guard lock(resultMutex_);
        return fn(scanResult_);
    }
    template <class Fn>
    auto withResult(Fn&& fn) {
        std::lock_guard lock(resultMutex_);
        return fn(scanResult_);
    }
    // Deletes an older local copy, never outside the scratch root.
    bool removeStaleCopy(const QString& localPath) const;

    mutable std::mutex resultMutex_;
    QNScanResult scanResult_;
    QStringList scanTypeArguments_;
    QList<std::shared_ptr<QNPhotoItem>> localPhotoList_;
    QStringList localPhotoThumbFileList_;
    std::atomic<bool> isCanncelled_{false};
    std::atomic<bool> workerRunning_{false};
    bool isShowScanProgress_ = true;
    QString scratchRoot_;

    platform::LifeToken life_ = platform::makeLifeToken();
    platform::Observation progressObservation_;
    platform::Observation disconnectObservation_;
    std::unique_ptr<Ui::QNScanResource> ui_;
};
