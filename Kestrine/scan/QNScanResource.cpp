#include "Kestrine/scan/QNScanResource.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/scan/QNScanNotifications.h"
#include "Kestrine/scan/QNScanResourceType.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNSheetButtonStyle.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/data/Path.h"
#include "platform/widgets/SheetCodes.h"

#include "ui_QNScanResource.h"

#include <QDebug>
#include <QFile>
#include <QPalette>

#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr auto kPostPause = std::chrono::milliseconds(20);

// One scan worker at a time: a stopped scan's worker that is still finishing
// its step would otherwise write into the scratch copies of the next scan, and
// the next scan's reset would let its late device calls run on.
std::mutex& scanWorkerGate() {
    // One gate serves all sheets in the process, since they share the device and the scratch
    // folder.
    static std::mutex gate;
    return gate;
}

}  // namespace

QNScanResource::QNScanResource() : scratchRoot_(QNCommonUtilities::photosScratchFolder()) {
    // Progress is observed for this sheet's own object, so the texts of another sheet's late
    // worker do not reach this label. Both callbacks capture this and are therefore tied to life_.
    progressObservation_ = platform::observeOnMainThread(
        QNScanNotifications::kScanProgressInfo, notificationObject(), life_,
        [this](const platform::Notification& n) { scanProgressInfoEx(n); });
    disconnectObservation_ = platform::observeOnMainThread(
        QNPelmaraNotifications::kDeviceDisconnected, nullptr, life_,
        [this](const platform::Notification&) { deviceDidDisconnectedEx(); });
}

QNScanResource::~QNScanResource() {
    // Blocks queued for the main thread hold this token only weakly. Dropping it first marks them
    // as expired before the members they would use are gone.
    life_.reset();
    progressObservation_.remove();
    disconnectObservation_.remove();
}

void QNScanResource::registerWithLauncher() {
    auto& factories = QNFeatureSheetFactories::shared();
    // The sheet has to be owned by a shared_ptr, because run() calls shared_from_this().
    factories.makeScanResource = []() -> std::shared_ptr<QNScanSheet> { return std::make_shared<QNScanResource>(); };
    factories.isAllParseRemoteDevice = [] { return QNScanResourceType::defaultScanResourceType().isAllParseRemoteDevice(); };
}

// ---- Window ----

QWidget* QNScanResource::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNScanResource>();
    ui_->setupUi(w);
    // The outlets are QPointers, which turn null when their widgets are destroyed, so code that
    // may run outside the window's lifetime tests them before use.
    mLabelAnalyzNow = ui_->mLabelAnalyzNow;
    mLabelScanTitle = ui_->mLabelScanTitle;
    mLabelFoundItems = ui_->mLabelFoundItems;
    mScanProgressIndicator = ui_->mScanProgressIndicator;
    mBtnStop = ui_->mBtnStop;
    mImgView = ui_->mImgView;
    mLabelLeftTime = ui_->mLabelLeftTime;
    mBtnStop->setAction([this](platform::Button*) { clickStopScanning(); });
    return w;
}

void QNScanResource::windowDidLoad() {
    QWidget* w = window();
    QNCommonUtilities::setWindowBackground(w, QNCommonUtilities::winBackgroundColor());
    initUI();
    mImgView->setImage(platform::namedImage(QStringLiteral("scanDevice")));
    mImgView->setAnimating(true);
}

void QNScanResource::initUI() {
    NSControlUtility::updateTextColor_title_fontSize(mLabelAnalyzNow, QNCommonUtilities::textColor(),
                                                     platform::localizedString(QStringLiteral("scaniPhoneNow.title")), 22);
    NSControlUtility::updateTextColor_title_fontSize(mLabelScanTitle, QNCommonUtilities::textColor(),
                                                     platform::localizedString(QStringLiteral("scaniPhoneNow.toolTips")), 13);
    NSControlUtility::updateTextColor_title_fontSize(mBtnStop, QColor::fromRgbF(29 / 255.0, 167 / 255.0, 238 / 255.0, 1.0),
                                                     platform::localizedString(QStringLiteral("stop.title")), 18);
}

void QNScanResource::startProgressAnimation() {
    // Called for its effect, not its value: the indicator outlet is set only once loadWindow has
    // run.
    window();
    if (mScanProgressIndicator)
        mScanProgressIndicator->setRange(0, 0);  // indeterminate: it animates
}

void QNScanResource::scanProgressInfoEx(const platform::Notification& notification) {
    // A text posted just before Stop can arrive after it, and is dropped here.
    if (!isShowScanProgress_ || isCanncelled() || notification.userInfo().isEmpty())
        return;
    const QString text = notification.userInfo().value(QNScanNotifications::kScanResultDetail).toString();
    // Unlike startProgressAnimation, a progress text does not bring the window into being; without
    // one it is skipped.
    if (!isWindowLoaded() || !mLabelFoundItems)
        return;
    NSControlUtility::updateTextColor_title_fontSize(mLabelFoundItems, QColor::fromRgbF(0.6, 0.6, 0.6, 1.0), text, 13);
}

void QNScanResource::deviceDidDisconnectedEx() {
    clickStopScanning();
}

// ---- Launcher side ----

void QNScanResource::endAsBack() {
    // With no sheet attached and no worker running there is nothing to stop. Setting the flag
    // anyway would make a later run() return at once.
    if (isSheet() || workerRunning_.load())
        clickStopScanning();
}

void QNScanResource::setScanTypeArguments(const QStringList& types) {
    std::lock_guard lock(resultMutex_);
    scanTypeArguments_ = types;
}

QStringList QNScanResource::scanTypeArguments() const {
    std::lock_guard lock(resultMutex_);
    return scanTypeArguments_;
}

QVariant QNScanResource::scanResultList(const QString& type) const {
    return withResult([&](const QNScanResult& r) { return r.value(type); });
}

qint64 QNScanResource::scanResultListCount(const QString& type) const {
    return withResult([&](const QNScanResult& r) { return r.count(type); });
}

QVariant QNScanResource::scanResult() const {
    return QVariant::fromValue(scanResultValue());
}

QNScanResult QNScanResource::scanResultValue() const {
    // Returns a copy made under the lock, so the caller can read it without holding the mutex.
    // Entries held by shared_ptr are still shared with the worker's result.
    return withResult([](const QNScanResult& r) { return r; });
}

QList<std::shared_ptr<QNPhotoItem>> QNScanResource::localPhotoList() const {
    std::lock_guard lock(resultMutex_);
    return localPhotoList_;
}

QStringList QNScanResource::localPhotoThumbFileList() const {
    std::lock_guard lock(resultMutex_);
    return localPhotoThumbFileList_;
}

void QNScanResource::run() {
    // This reference keeps the sheet alive while the worker uses it, even if the launcher lets go
    // of its own.
    auto self = std::static_pointer_cast<QNScanResource>(shared_from_this());
    // Set before the dispatch, so isWorkerRunning() is already true when run() returns, although
    // the worker may not have started.
    workerRunning_.store(true);
    platform::dispatch::globalAsync([self]() mutable {
        self->parse();
        self->workerRunning_.store(false);
        // The last reference may be this one: it goes on the main thread,
        // where the window lives.
        platform::dispatch::mainAsync([self = std::move(self)] {});
    });
}

void QNScanResource::clickStopScanning() {
    isCanncelled_.store(true);
    if (auto device = QNPelmaraDelegate::defaultPelmaraDelegate())
        device->setIsCancelled(true);
    // The library scans read databases from the device: their queries end too.
    if (auto cleaner = QNBackupCleaner::defaultBackupCleaner())
        cleaner->setIsCancelled(true);
    std::this_thread::sleep_for(kPostPause);
    endSheetOnParent(platform::kSheetReturnBack);
}

// ---- Worker ----

void QNScanResource::parse() {
    std::weak_ptr<const void> life = life_;
    platform::dispatch::performOnMainThread(life, [this] { startProgressAnimation(); });

    std::lock_guard gate(scanWorkerGate());
    if (isCanncelled())
        return;  // stopped while an earlier scan's worker was finishing

    withResult([](QNScanResult& r) { r.removeAllObjects(); });
    // A stop of an earlier run (a scan, a private-data search) must not end this one.
    if (auto device = QNPelmaraDelegate::defaultPelmaraDelegate())
        device->reset();
    if (auto cleaner = QNBackupCleaner::defaultBackupCleaner())
        cleaner->setIsCancelled(false);

    auto& types = QNScanResourceType::defaultScanResourceType();
    const QStringList request = scanTypeArguments();
    if (!types.parseScanTypeArguments(request))
        return;  // nothing asked for: the sheet waits for Stop
    // Read once: a later scan may set the shared flags while this one runs.
    const bool all = types.isAllParseRemoteDevice();
    struct Step {
        const QString& type;
        bool wanted;
        void (QNScanResource::*parse)();
    };
    const Step steps[] = {
        {QNScanTypes::kJunkFiles, types.isParseJunkFiles(), &QNScanResource::parseJunkFiles},
        {QNScanTypes::kTempFiles, types.isParseTempFiles(), &QNScanResource::parseTempFiles},
        {QNScanTypes::kPhotos, types.isParsePhotos(), &QNScanResource::parsePhotos},
        {QNScanTypes::kLargeFiles, types.isParseLargeFiles(), &QNScanResource::parseLargeFiles},
        {QNScanTypes::kApps, types.isParseApps(), &QNScanResource::parseApps},
    };
    if (all)
        postParseNotificationName(QNScanNotifications::kBeginRemoteDevice);
    for (const Step& step : steps) {
        if (isCanncelled() || !step.wanted)
            continue;
        postParseNotificationName(QNScanNotifications::beginName(step.type));
        (this->*step.parse)();
        postParseNotificationName(QNScanNotifications::stopName(step.type));
    }
    if (all)
        postParseNotificationName(QNScanNotifications::kBeginRemoteStop);
}

void QNScanResource::postParseNotificationName(const QString& name) {
    std::this_thread::sleep_for(kPostPause);
    std::weak_ptr<const void> life = life_;
    platform::dispatch::performOnMainThread(life, [this, name] {
        // Checked again on the main thread, when the block runs: a Stop handled while the block
        // was queued keeps the name from going out, so the launcher does not act on a stopped
        // scan.
        if (isCanncelled())
            return;
        platform::NotificationCenter::defaultCenter().post(name, notificationObject());
    });
}

std::optional<QString> QNScanResource::scratchPathForDevicePath(const QString& devicePath) const {
    if (scratchRoot_.isEmpty())
        return std::nullopt;
    const std::optional<QString> joined = platform::path::safeJoinDevicePath(scratchRoot_, devicePath);
    // Joining "/" gives the root itself. A path that comes out equal to it is refused, since
    // removeStaleCopy would otherwise be asked to delete the whole scratch folder.
    if (!joined || !platform::path::isLexicallyInside(scratchRoot_, *joined) ||
        platform::path::safeJoinDevicePath(scratchRoot_, QStringLiteral("/")) == joined) {
        qWarning() << "scan: skipped a device path with no place in the scratch folder:" << devicePath;
        return std::nullopt;
    }
    return joined;
}

bool QNScanResource::removeStaleCopy(const QString& localPath) const {
    struct stat st {};
    // lstat looks at a link itself, so a dangling link counts as present and is removed; stat
    // would report ENOENT for it. Errors other than ENOENT also go on to the confined removal.
    if (::lstat(QFile::encodeName(localPath).constData(), &st) != 0 && errno == ENOENT)
        return true;  // nothing there: the usual case, spared the confined walk
    return platform::path::removeTreeConfined(scratchRoot_, localPath);
}
