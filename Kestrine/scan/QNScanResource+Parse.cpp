// The junk, temporary-file and photo steps of the scan worker.
#include "Kestrine/scan/QNScanResource.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/scan/QNScanNotifications.h"
#include "Kestrine/scan/QNScanResourceType.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/data/Path.h"
#include "platform/data/PropertyList.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>

namespace P = platform::path;

namespace {

const QString kDevicePhotoSqlite = QStringLiteral("/PhotoData/Photos.sqlite");
const QString kDevicePhotoSqliteShm = QStringLiteral("/PhotoData/Photos.sqlite-shm");
const QString kDevicePhotoSqliteWal = QStringLiteral("/PhotoData/Photos.sqlite-wal");
const QString kDeviceThumbConfiguration = QStringLiteral("/PhotoData/Thumbnails/thumbnailConfiguration");
const QString kDeviceThumbRoot = QStringLiteral("/PhotoData/Thumbnails/V2");
const QString kThumbFormatKey = QStringLiteral("PLThumbnailManagerThumbnailFormatKey");

// The key is held by reference, so a row must name a string that outlives the table, not a
// temporary.
struct JunkSource {
    const QString& key;
    const char* title;  // fixed text, shown while scanning
    const char* deviceFolder;  // nullptr: the diagnostic reports
};

// Row order is both the scan order and the order of the categories in the result, because
// parseJunkFiles pairs row i with category i.
const JunkSource kJunkSources[] = {
    {QNJunkKeys::kDiagnostics, "Diagnositic & Usage Data", nullptr},
    {QNJunkKeys::kDownloads, "Downloaded Temp Files", "/Downloads"},
    {QNJunkKeys::kUserStorage, "User Storage", "/general_storage"},
    {QNJunkKeys::kPhotoCaches, "iTunes Photo Caches", "/PhotoData/Mutations/DCIM"},
    {QNJunkKeys::kSyncFailed, "iTunes Sync-failed Files", "/iTunes_Control/Sync/Media"},
};

std::shared_ptr<QNJunkEntryList> junkList(const QList<QVariantMap>& entries) {
    auto list = std::make_shared<QNJunkEntryList>();
    list->reserve(entries.size());
    for (const QVariantMap& entry : entries)
        list->append(QNJunkEntry::fromFrameworkEntry(entry));
    return list;
}

}  // namespace

// ---- Junk ----

void QNScanResource::parseJunkFiles() {
    // Without a device the step returns before storing anything, so the junk entry stays unset
    // instead of showing five empty categories.
    const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!device)
        return;
    QNJunkCategoryList categories;
    // Every category gets its key before the first device read, so the list has its full length
    // and the index below fits both the list and the table.
    for (const JunkSource& source : kJunkSources) {
        auto category = std::make_shared<QNJunkCategory>();
        category->jtk = source.key;
        categories.append(category);
    }
    for (int i = 0; i < categories.size(); ++i) {
        if (isCanncelled())
            break;  // the rest keep empty lists
        const JunkSource& source = kJunkSources[i];
        postScanJunkNotification(QString::fromUtf8(source.title));
        if (!source.deviceFolder) {
            categories[i]->jlk = junkList(device->crashReports());
        } else {
            QList<QVariantMap> found;
            device->clickDeviceFileList(QString::fromUtf8(source.deviceFolder), scratchRoot_, found);
            categories[i]->jlk = junkList(found);
        }
    }
    // A stop during the loop leaves later categories unread, so nothing is stored then. What is
    // stored covers all five sources, with empty lists where nothing was found.
    if (isCanncelled())
        return;
    withResult([&](QNScanResult& r) { r.junkFiles = categories; });
}

void QNScanResource::postScanJunkNotification(const QString& title) {
    if (isCanncelled() || title.isEmpty())
        return;
    // "User Storage" goes out as "User Storage ...".
    postScanDetailNotification(QStringLiteral("%1 ...").arg(title));
}

void QNScanResource::postScanDetailNotification(const QString& text) {
    if (text.isEmpty())
        return;
    // This runs on the calling thread. The constructor's observer is registered for the same
    // object, and it takes the text over to the main thread.
    platform::NotificationCenter::defaultCenter().post(QNScanNotifications::kScanProgressInfo, notificationObject(),
                                                       {{QNScanNotifications::kScanResultDetail, text}});
}

// ---- Photos ----

void QNScanResource::parsePhotos() {
    // Runs as the photo step, or from parseLargeFiles when photos were not asked for. Either way
    // the call refreshes the item list and the thumbnail names that the loop depends on.
    if (!prepareParsePhotoList())
        return;
    if (!QNPelmaraDelegate::defaultPelmaraDelegate())
        return;
    QList<std::shared_ptr<QNPhotoItem>> images;
    QList<std::shared_ptr<QNPhotoItem>> videos;
    // The getter returns a copy, so the result mutex is not held during the slow device calls in
    // the loop.
    for (const auto& item : localPhotoList()) {
        // A stop ends the loop but not the method. Videos checked so far can still be stored
        // below, while groupPhotoItems gives back nothing once the flag is set.
        if (isCanncelled())
            break;
        // Items without a local copy of either the thumbnail or the whole file are left out of
        // both lists.
        if (!checkPhotoItem(item))
            continue;
        if (item->photoItemType() == QNPhotoItem::kTypeVideo)
            videos.append(item);
        else if (item->photoItemType() == QNPhotoItem::kTypeImage)
            images.append(item);
        if (!isCanncelled())
            postScanDetailNotification(P::lastPathComponent(item->deviceFilePath()));
    }
    auto& types = QNScanResourceType::defaultScanResourceType();
    // Photos are stored only when they were asked for and no earlier grouping is there. Called for
    // large files alone, the method therefore leaves just the videos behind.
    if (types.isParsePhotos() && !withResult([](const QNScanResult& r) { return r.photos.has_value(); })) {
        QNPhotoGroupList groups = groupPhotoItems(images);
        if (!groups.isEmpty())
            withResult([&](QNScanResult& r) { r.photos = std::move(groups); });
    }
    // When both photos and large files are wanted, the photo step leaves the videos here and
    // parseLargeFiles picks them up without a second pass over the library.
    if (types.isParseLargeFiles() && !videos.isEmpty()) {
        QNLargeFileList large;
        for (const auto& video : videos)
            large.append(video);
        withResult([&](QNScanResult& r) { r.largeFiles = std::move(large); });
    }
}

// Fetches the photo database, reads its items and works out the thumbnail names to look for. False
// means there is nothing to check. A missing thumbnail configuration is no failure, since fixed
// names stand in for it.
bool QNScanResource::prepareParsePhotoList() {
    const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!device || scratchRoot_.isEmpty())
        return false;
    const QString localSqlite = QNCommonUtilities::localPhotoSqliteFilePath();
    const QString localShm = QNCommonUtilities::localPhotoSqliteShmFilePath();
    const QString localWal = QNCommonUtilities::localPhotoSqliteWalFilePath();
    const QString locals[] = {localSqlite, localShm, localWal};
    // SQLite reads a -wal file lying next to a database as part of it, so a leftover from an
    // earlier scan must not end up beside the new copy.
    for (const QString& local : locals)
        removeStaleCopy(local);

    if (!device->clickCopyRemoteFile(kDevicePhotoSqlite, localSqlite))
        return false;
    // A database read without the -wal (or -shm) the device has for it would
    // miss rows or be read half-written: such a failed copy fails the step.
    const std::pair<QString, QString> companions[] = {{kDevicePhotoSqliteShm, localShm},
                                                       {kDevicePhotoSqliteWal, localWal}};
    for (const auto& [devicePath, local] : companions) {
        if (device->clickCopyRemoteFile(devicePath, local))
            continue;
        // A companion that the device does not have is no error. After a stop the device is not
        // asked, and the failed copy fails the step.
        if (isCanncelled() || device->afcFileExist(devicePath)) {
            qWarning() << "scan: the photo database could not be copied whole:" << devicePath;
            // All three go, so no partial set stays in the scratch folder.
            for (const QString& stale : locals)
                removeStaleCopy(stale);
            return false;
        }
        // The device has no such file, so anything the failed copy may have left must not be read
        // with the database.
        removeStaleCopy(local);
    }

    const auto cleaner = QNBackupCleaner::defaultBackupCleaner();
    if (!cleaner)
        return false;
    const QNBackupCleaner::PhotoItemList items = cleaner->searchPhotos(localSqlite);
    if (items.isEmpty())
        return false;
    {
        // The block ends this lock before the device copy below. The mutex is not recursive, so it
        // must be free again when the names are stored.
        std::lock_guard lock(resultMutex_);
        localPhotoList_ = items;
    }

    const QString localConfiguration = P::stringByAppendingPathComponent(scratchRoot_, QStringLiteral("thumbnailConfiguration"));
    removeStaleCopy(localConfiguration);
    // The outcome is not checked: without the file the name list falls back to its fixed entries.
    // The older copy was removed first so that it cannot pass for this device's.
    device->copyRemoteFile(kDeviceThumbConfiguration, localConfiguration);
    const QStringList names = devPhotoThumbFileNameList(localConfiguration);
    std::lock_guard lock(resultMutex_);
    localPhotoThumbFileList_ = names;
    return true;
}

// Builds the names in order of preference, since checkPhotoItem takes the first one the device
// has. A configured 5007 gives 5007.JPG, 5005.JPG, 5003.JPG, 5007.PNG; a configured 5005 gives
// 5005.JPG, 5003.JPG, 5005.PNG. Without a usable number only 5005.JPG and 5003.JPG remain.
QStringList QNScanResource::devPhotoThumbFileNameList(const QString& localConfigurationPath) {
    QStringList names;
    QString png;
    if (!localConfigurationPath.isEmpty() && QFileInfo(localConfigurationPath).isFile()) {
        const QVariant configuration = platform::plist::fromFile(localConfigurationPath);
        const QVariantMap map = configuration.toMap();
        const QVariant format = map.value(kThumbFormatKey);
        bool ok = false;
        const qint64 n = format.toLongLong(&ok);
        if (configuration.typeId() == QMetaType::QVariantMap && format.isValid() && ok) {
            names.append(QStringLiteral("%1.JPG").arg(n));
            png = QStringLiteral("%1.PNG").arg(n);
        }
    }
    for (const QString& name : {QStringLiteral("5005.JPG"), QStringLiteral("5003.JPG"), png})
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    return names;
}

QStringList QNScanResource::devicePhotoThumbFiles(const QString& devicePhotoPath) const {
    if (devicePhotoPath.isEmpty())
        return {};
    QStringList paths;
    // The photo's whole path, file name included, serves as a folder: DCIM/100APPLE/IMG_0001.JPG
    // has its thumbnail at DCIM/100APPLE/IMG_0001.JPG/5005.JPG below the thumbnail root.
    const QString folder = P::stringByAppendingPathComponent(kDeviceThumbRoot, devicePhotoPath);
    for (const QString& name : localPhotoThumbFileList())
        paths.append(P::stringByAppendingPathComponent(folder, name));
    return paths;
}

// Gives the local thumbnail the photo's name and the thumbnail's extension, in the thumbnail's
// folder. For the photo IMG_0001.HEIC, a thumbnail IMG_0001.HEIC/5005.JPG becomes
// IMG_0001.HEIC/IMG_0001.JPG.
QString QNScanResource::localPhotoThumbSubFilePath(const QString& devicePhotoPath, const QString& deviceThumbPath) {
    if (devicePhotoPath.isEmpty() || deviceThumbPath.isEmpty())
        return QString();
    const QString folder = P::stringByDeletingLastPathComponent(deviceThumbPath);
    const QString name = P::stringByDeletingPathExtension(P::lastPathComponent(devicePhotoPath));
    QString sub = P::stringByAppendingPathComponent(folder, name);
    const QString extension = P::pathExtension(deviceThumbPath);
    if (!extension.isEmpty())
        sub += QLatin1Char('.') + extension;
    return sub;
}

// Names the movie that may lie beside a still: IMG_0001.JPG gives IMG_0001.MOV. A path that is
// already such a movie gives a null string, so it is not paired with itself. The caller checks
// that the file exists.
QString QNScanResource::unusedMovFilePath(const QString& devicePath) {
    if (devicePath.isEmpty() || devicePath.endsWith(QLatin1String(".MOV")) || devicePath.endsWith(QLatin1String(".mov")))
        return QString();
    return P::stringByAppendingPathExtension(P::stringByDeletingPathExtension(devicePath), QStringLiteral("MOV"));
}

// Makes an item usable by fetching a local picture for it, and returns true only if there is one.
// A thumbnail is preferred; the whole file is copied only when the device has no thumbnail under
// the known names.
bool QNScanResource::checkPhotoItem(const std::shared_ptr<QNPhotoItem>& item) {
    if (!item)
        return false;
    const QString devicePath = item->deviceFilePath();
    if (devicePath.isEmpty())
        return false;
    // A path that cannot have a place below the scratch root is neither
    // looked up nor copied.
    const std::optional<QString> wholeLocal = scratchPathForDevicePath(devicePath);
    if (!wholeLocal)
        return false;
    const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!device)
        return false;

    if (const QString mov = unusedMovFilePath(devicePath); !mov.isEmpty() && device->afcFileExist(mov))
        item->setDeviceMovFilePath(mov);

    for (const QString& thumb : devicePhotoThumbFiles(devicePath)) {
        if (isCanncelled())
            break;
        if (!device->afcFileExist(thumb))
            continue;
        // The first name the device has is recorded before its copy is tried, and the loop ends
        // there whether or not the copy succeeds.
        item->setDeviceThumbFilePath(thumb);
        if (const auto local = scratchPathForDevicePath(localPhotoThumbSubFilePath(devicePath, thumb))) {
            removeStaleCopy(*local);
            if (device->copyRemoteFile(thumb, *local))
                item->setLocalThumbFilePath(*local);
        }
        break;
    }

    if (item->deviceThumbFilePath().isEmpty()) {
        // A stop in the thumbnail loop also arrives here with no thumbnail path, and the check
        // keeps it from starting a copy of the whole file, which may be a long video.
        if (!device->afcFileExist(devicePath) || isCanncelled())
            return false;
        removeStaleCopy(*wholeLocal);
        if (!device->copyRemoteFile(devicePath, *wholeLocal))
            return false;
        item->setLocalFilePath(*wholeLocal);
    }
    return !item->localFilePath().isEmpty() || !item->localThumbFilePath().isEmpty();
}

// Groups by the first word of the date text, in the order the words first appear: "2023-05-01
// 10:20:30" and "2023-05-01 18:00:00" share the group "2023-05-01".
QNPhotoGroupList QNScanResource::groupPhotoItems(const QList<std::shared_ptr<QNPhotoItem>>& images) {
    QNPhotoGroupList result;
    QHash<QString, std::shared_ptr<QNItemContainer>> byDate;
    auto undated = std::make_shared<QNItemContainer>();
    for (const auto& item : images) {
        if (isCanncelled())
            break;
        const QString date = item->strCreateDate();
        // Only a null date counts as undated. The split keeps empty parts, so even an empty text
        // yields one word and first() is valid.
        if (date.isNull()) {
            undated->addItem(item);
            continue;
        }
        const QString word = date.split(QLatin1Char(' ')).first();
        // A new word inserts a null pointer, and assigning through the reference fills that slot
        // in the hash. The reference must not be used after another insertion.
        std::shared_ptr<QNItemContainer>& group = byDate[word];
        if (!group) {
            group = std::make_shared<QNItemContainer>();
            group->setTitle(word);
            result.append(group);
        }
        group->addItem(item);
    }
    // The undated group comes last, without a title, and only if it holds something.
    if (undated->count() > 0)
        result.append(undated);
    return result;
}
