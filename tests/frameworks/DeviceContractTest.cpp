// What every backend of the device framework answers, over the same device
// folder: the simulated device directly, and the USB backend through the
// device emulator (usbmuxd, lockdown, the file services).
#include "frameworks/QNPelmara/QNBackupLayout.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "frameworks/QNPelmara/QNUsbDevice.h"
#include "frameworks/QNPelmara/QNUsbPhotoSync.h"
#include "platform/data/PropertyList.h"
#include "tests/support/CopyTree.h"
#include "tests/support/DeviceEventRecorder.h"
#include "tests/support/HostileNames.h"
#include "tests/support/QtGTestPrinters.h"
#include "tests/support/TaskRecorder.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tests/support/UsbDeviceLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace N = QNPelmaraNotifications;
namespace E = QNDeviceErrors;

namespace {

enum class Backend { Simulated, Usb };

// GoogleTest appends this text to the test names of a suite, so it must be unique per parameter
// and made of letters and digits only: the two backends become ".../Simulated" and ".../Usb".
std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Simulated ? "Simulated" : "Usb";
}

// A file that cannot be opened reads as an empty array, just as an empty file does. Comparing with
// non-empty content therefore also proves that the file exists; where absent and empty must
// differ, ask for the file first, as photoLibrary() does.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first, so tests can name deep paths directly. A short write counts as a
// failure. The file is closed when f leaves the scope, so its content can be read as soon as the
// call returns.
bool writeLocal(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The stored files of a backup ("<xx>/<fileID>"), with their digests.
QMap<QString, QByteArray> storedFiles(const QString& backup) {
    QMap<QString, QByteArray> out;
    const auto all = snapshotTree(backup);
    // A stored file's relative path has 43 characters: 2 for the folder, 1 for the slash and 40
    // for the file ID. That leaves out the manifests at the top of the backup, such as
    // "Manifest.db" with 11. The size is tested first, so at(2) stays in range.
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().size() == 43 && it.key().at(2) == QLatin1Char('/'))
            out.insert(it.key(), it.value());
    return out;
}

// The percentages a run posted, checked to rise to 100.
QList<double> risingProgress(const TaskRecorder& recorder, const QString& name, const QString& key) {
    QList<double> out;
    for (const auto& post : recorder.posts())
        if (post.name == name)
            out.append(post.info.value(key).toDouble());
    // EXPECT is used because ASSERT needs a function that returns void. Equal neighbours count as
    // sorted, so 0, 50, 50, 100 passes and 0, 60, 50, 100 fails. The next check asks for isEmpty()
    // before it touches last().
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    EXPECT_TRUE(!out.isEmpty() && out.last() == 100.0);
    return out;
}

QStringList srcPaths(const QList<QVariantMap>& entries) {
    QStringList out;
    for (const auto& e : entries)
        out.append(e.value(QStringLiteral("srcPath")).toString());
    return out;
}

// Polls every 10 ms. The condition is asked before the clock, so one that already holds returns at
// once, and one that comes true during the last sleep still counts. The calling thread only
// sleeps: the change must come from another thread. The time the condition itself takes is not
// bounded by the timeout.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The photo database's three files as the device holds them (nullopt: absent).
struct PhotoLibrary {
    // An optional keeps an absent file apart from an empty one; a log that was removed and a log
    // that was emptied are different outcomes for the rewrite tests.
    std::optional<QByteArray> main, wal, shm;
    bool operator==(const PhotoLibrary&) const = default;
};

const QString kPhotoMain = "/PhotoData/Photos.sqlite";
const QString kPhotoWal = "/PhotoData/Photos.sqlite-wal";
const QString kPhotoShm = "/PhotoData/Photos.sqlite-shm";
// The lengths matter: 13, 7 and 9 bytes here and 8 for "new main" below. The sync test computes
// the expected free space and file size from them, so changing a text means changing those numbers
// too.
const PhotoLibrary kOldLibrary{"old main file", "old log", "old index"};
const PhotoLibrary kNewMainOnly{"new main", std::nullopt, std::nullopt};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PhotoLibrary. Present files are printed in quotes, which shows an empty file as "" and a file
// that is not there as absent.
void PrintTo(const PhotoLibrary& library, std::ostream* os) {
    const auto show = [](const std::optional<QByteArray>& f) { return f ? "\"" + f->toStdString() + "\"" : "absent"; };
    *os << "{" << show(library.main) << ", " << show(library.wal) << ", " << show(library.shm) << "}";
}

// The test body speaks to `device` only, so the same expectations run against both backends, while
// `fixture` changes and inspects the folder behind the device's back. The typed pointers
// `simulated` and `usb` and the `emulator` are there for setting up and for the USB fault tests.
class DeviceContractTest : public ::testing::TestWithParam<Backend> {
protected:
    // A fatal failure inside connect() leaves only connect(). GoogleTest then skips the test body
    // because it happened during SetUp; a test that calls connect() again by itself goes on after
    // such a failure.
    void SetUp() override {
        ASSERT_TRUE(fixture.isValid());
        connect();
    }
    void TearDown() override { disconnect(); }

    // The reply timeout reaches the USB link only; the simulated device is called directly and
    // ignores it. On return, exactly one of `simulated` and `usb` is set, and `device` shares its
    // ownership.
    void connect(std::chrono::milliseconds replyTimeout = 1500ms) {
        if (GetParam() == Backend::Simulated) {
            simulated = fixture.makeDevice();
            device = simulated;
            device->applicationDidFinishLaunching();
            return;
        }
        link = std::make_unique<UsbDeviceLink>(fixture.root(), replyTimeout);
        ASSERT_TRUE(link->isValid());
        // Borrowed from the link: the pointer is good only until disconnect() drops the link, and
        // tests that reconnect must read the member again instead of keeping a copy.
        emulator = &link->emulator();
        usb = link->device();
        device = usb;
        device->applicationDidFinishLaunching();
        // The USB device is found and paired in the background, so the tests must wait until it is
        // trusted. If the folder says the device is not trusted, that moment would not come and
        // the wait would fail after 10 s, so it is left out.
        if (fixture.folder().effectiveState().trusted) {
            ASSERT_TRUE(waitFor([&] { return device->deviceIsTrusted(); }));
        }
    }
    // May be called repeatedly: TearDown runs it again after tests that disconnected by
    // themselves, and then finds only null pointers. Watching is stopped before the objects are
    // let go, and the link goes after the device that talks through it. The emulator pointer is
    // cleared because it points into the link.
    void disconnect() {
        if (usb)
            usb->stopWatching();
        if (simulated)
            simulated->stopWatching();
        device.reset();
        usb.reset();
        simulated.reset();
        link.reset();
        emulator = nullptr;
    }
    bool isUsb() const { return GetParam() == Backend::Usb; }
    // Writes into the folder directly and not through the device, as if the data had been on the
    // device before. It returns void because ASSERT_TRUE needs that, and a failure in here does
    // not end the calling test.
    void addDomainFile(const QString& domain, const QString& relativePath, const QByteArray& bytes) {
        ASSERT_TRUE(writeLocal(fixture.folder().domainsRoot() + "/" + domain + "/" + relativePath, bytes));
    }
    // A backup of the folder made by the simulated device itself.
    QString referenceBackup(const QString& into) {
        // A second simulated device over the same folder, whichever backend is under test, so the
        // result is a yardstick for both. If no result comes within 30 s the path is empty, which
        // the caller must check before comparing.
        auto reference = fixture.makeDevice();
        TaskRecorder recorder(reference.get());
        reference->backup(into, 1);
        const auto result = recorder.waitForResult(N::kBackupResult, 30s);
        return result ? result->value(N::kBackupResultPath).toString() : QString();
    }
    quint64 available() { return device->deviceInfo().value(QStringLiteral("AmountDataAvailable")).toULongLong(); }
    // A field of the folder's device.json; nullopt removes it.
    void setDeviceField(const QString& key, const std::optional<QJsonValue>& value) {
        // The whole object is read, changed in one key and written back, so the device's other
        // fields keep their values.
        QJsonObject d = fixture.folder().readDevice().value_or(QJsonObject());
        if (value)
            d.insert(key, *value);
        else
            d.remove(key);
        ASSERT_TRUE(fixture.folder().writeDevice(d));
    }
    // What the simulated device's own erase makes of a copy of the folder as it is now.
    QMap<QString, QByteArray> erasedByTheSimulatedDevice() {
        // The reference erase runs on a copy, so the folder under test keeps its data. Call this
        // before the erase being tested: the snapshot must show what that erase starts from.
        QTemporaryDir copy;
        EXPECT_TRUE(copyTree(fixture.root(), copy.path()));
        {
            QNSimulatedDevice reference(copy.path());
            reference.doErase();
            // The erase goes on in the background until the restart is over. Both this wait and
            // the end of the block, which destroys the reference device, come before the snapshot,
            // so nothing still writes to the copy while it is read.
            EXPECT_TRUE(waitFor([&] { return !reference.isRestarting(); }));
        }
        return snapshotTree(copy.path());
    }
    void setPhotoLibrary(const PhotoLibrary& library) {
        for (const auto& [path, content] : {std::pair{kPhotoMain, library.main}, {kPhotoWal, library.wal}, {kPhotoShm, library.shm}}) {
            // Each file is removed before it is perhaps written again, so a nullopt really leaves
            // the file absent and nothing of an earlier library stays.
            QFile::remove(fixture.afcFile(path));
            if (content)
                fixture.addAfcFile(path, *content);
        }
    }
    PhotoLibrary photoLibrary() const {
        const auto read = [&](const QString& path) -> std::optional<QByteArray> {
            // Asked first because readAll() gives an empty array both for an absent and for an
            // empty file.
            if (!QFileInfo(fixture.afcFile(path)).isFile())
                return std::nullopt;
            return readAll(fixture.afcFile(path));
        };
        return {read(kPhotoMain), read(kPhotoWal), read(kPhotoShm)};
    }
    // Hidden and system entries are included so that any leftover of a rewrite shows up. QDir
    // sorts by name by default, so callers can compare with a list written in that order.
    QStringList photoDataEntries() const {
        return QDir(fixture.afcFile("/PhotoData")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    // Declared first and so destroyed last: the link and the device objects work on this folder,
    // and it must outlive them.
    TempSimulatedDevice fixture;
    std::unique_ptr<UsbDeviceLink> link;
    QNDeviceEmulator* emulator = nullptr;
    std::shared_ptr<QNSimulatedDevice> simulated;
    std::shared_ptr<QNUsbDevice> usb;
    std::shared_ptr<QNPelmaraDelegate> device;
    QTemporaryDir local;
};

INSTANTIATE_TEST_SUITE_P(Backends, DeviceContractTest, ::testing::Values(Backend::Simulated, Backend::Usb),
                         backendName);

}  // namespace

// ---- identity and connection -----------------------------------------------------

TEST_P(DeviceContractTest, InformationAnswersIdentityAndCapacities) {
    const QVariantMap info = device->deviceInfo();
    // Capacities are in bytes: 60 << 30 is 60 * 1,073,741,824 = 64,424,509,440. The suffix ULL is
    // needed because the shift would overflow an int.
    EXPECT_EQ(info.value("TotalDiskCapacity").toULongLong(), 60ULL << 30);
    EXPECT_EQ(info.value("TotalSystemCapacity").toULongLong(), 4ULL << 30);
    EXPECT_EQ(info.value("AmountDataAvailable").toULongLong(), 16ULL << 30);
    EXPECT_EQ(info.value("DeviceName").toString(), "Test Phone");
    EXPECT_EQ(info.value("MarketingName").toString(), "iPhone 13");
    EXPECT_TRUE(device->deviceIsTrusted());
    EXPECT_EQ(device->deviceUIID(), TempSimulatedDevice::kIdentifier);
    EXPECT_EQ(device->targetIdentifier(), TempSimulatedDevice::kIdentifier);
}

// Plug, trust, withdrawn trust and unplug give the same events on both backends.
TEST_P(DeviceContractTest, EventsFollowPlugTrustAndUnplug) {
    // SetUp has already connected a trusted device. The test has to start again from a plugged but
    // untrusted one, and the recorder is made before connect() so that the first events are not
    // lost.
    disconnect();
    fixture.setState(true, false);
    DeviceEventRecorder recorder;
    connect();
    ASSERT_TRUE(recorder.waitForCount(2));
    EXPECT_EQ(recorder.events(), (QStringList{"dwcg", "dint"}));
    EXPECT_FALSE(device->deviceIsTrusted());
    EXPECT_EQ(device->deviceUIID(), TempSimulatedDevice::kIdentifier);
    // Before trust is given, only the identifier is known; information and files are withheld,
    // although the device is plugged in.
    EXPECT_TRUE(device->deviceInfo().isEmpty());
    EXPECT_FALSE(device->afcFileExist("/DCIM/100APPLE/IMG_0001.JPG"));

    fixture.setState(true, true);  // the user answers "Trust"
    ASSERT_TRUE(recorder.waitForCount(3));
    EXPECT_EQ(recorder.events().last(), "ddcd");
    EXPECT_TRUE(device->afcFileExist("/DCIM/100APPLE/IMG_0001.JPG"));

    fixture.setState(true, false);  // trust withdrawn
    ASSERT_TRUE(recorder.waitForCount(6));
    // Withdrawn trust looks like an unplug followed by the plug of an untrusted device: the first
    // three events are skipped with mid(3), and events four to six are "dddd" and then the same
    // pair as at the start.
    EXPECT_EQ(recorder.events().mid(3), (QStringList{"dddd", "dwcg", "dint"}));

    fixture.setState(false, false);
    ASSERT_TRUE(recorder.waitForCount(7));
    EXPECT_EQ(recorder.events().last(), "dddd");
    // The identifier is a null string once the device is gone. Many tests below use exactly this
    // as the sign that the backend has noticed an unplug.
    EXPECT_TRUE(device->deviceUIID().isNull());
    EXPECT_TRUE(device->deviceInfo().isEmpty());
}

// ---- listings and attributes ------------------------------------------------------

TEST_P(DeviceContractTest, ListingAppendsEveryFileBelowInNameOrder) {
    // The list starts with an entry of its own to show that results are appended: a listing must
    // not clear what the caller already collected.
    QList<QVariantMap> entries{{{"srcPath", "/kept"}, {"st_size", 1}}};
    EXPECT_TRUE(device->clickDeviceFileList("/Downloads", local.path(), entries));
    EXPECT_EQ(srcPaths(entries), (QStringList{"/kept", "/Downloads/a.partial", "/Downloads/sub/b.tmp"}));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[1].value("st_size").toLongLong(), 10);
    EXPECT_EQ(entries[2].value("st_size").toLongLong(), 20);
    // The local folder is only passed along: a listing must not write anything there.
    EXPECT_TRUE(QDir(local.path()).isEmpty());

    QStringList paths;
    // The trailing slash must not show in the results: "/Downloads/" gives "/Downloads/a.partial"
    // and not "/Downloads//a.partial".
    EXPECT_TRUE(device->getDeviceFilesInfo("/Downloads/", paths));
    EXPECT_EQ(paths, (QStringList{"/Downloads/a.partial", "/Downloads/sub/b.tmp"}));

    QList<QVariantMap> none;
    EXPECT_FALSE(device->clickDeviceFileList("/iTunes_Control/Sync/Media", local.path(), none));
    EXPECT_FALSE(device->clickDeviceFileList("/Downloads/a.partial", local.path(), none));
    // A listing that fails, here also one of a path that is a file, must leave the caller's list
    // as it was.
    EXPECT_TRUE(none.isEmpty());
}

TEST_P(DeviceContractTest, AttributesGiveSizeAndTimesInNanoseconds) {
    const QVariantMap attrs = device->afcFileAttributes("/DCIM/100APPLE/IMG_0001.JPG");
    EXPECT_EQ(attrs.value("st_size").toString(), "1000");
    // Worked out: 4 May 2019 10:00 UTC is 1,556,964,000 s after the epoch, so the attribute must
    // read "1556964000000000000". The value is text, and the factor is a 64-bit number because the
    // product does not fit into 32 bits.
    const qint64 mtime = QDateTime(QDate(2019, 5, 4), QTime(10, 0), Qt::UTC).toSecsSinceEpoch();
    EXPECT_EQ(attrs.value("st_mtime").toString(), QString::number(mtime * 1000000000LL));
    bool ok = false;
    // The time of creation depends on when the test folder was made, so only a positive number
    // that parses can be expected. toLongLong sets ok, which the next line reads, so the order
    // matters.
    EXPECT_GT(attrs.value("st_birthtime").toString().toLongLong(&ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(device->afcFileExist("/DCIM/100APPLE/IMG_0001.JPG"));
    EXPECT_TRUE(device->afcFileExist("/DCIM"));
    EXPECT_FALSE(device->afcFileExist("/DCIM/100APPLE/IMG_9999.JPG"));
    EXPECT_TRUE(device->afcFileAttributes("/DCIM/100APPLE/IMG_9999.JPG").isEmpty());
}

TEST_P(DeviceContractTest, ListingSkipsLinks) {
    // The link points at the root of the folder, which itself contains the media folder. Following
    // it would list files outside the media and lead back to the link again.
    ASSERT_EQ(::symlink(QFile::encodeName(fixture.root()).constData(),
                        QFile::encodeName(fixture.afcFile("/Downloads/link")).constData()), 0);
    QStringList paths;
    EXPECT_TRUE(device->getDeviceFilesInfo("/", paths));
    for (const QString& p : paths)
        EXPECT_FALSE(p.startsWith("/Downloads/link")) << p.toStdString();
    // Shows that the walk went on through the other folders and did not merely stop at the link.
    EXPECT_TRUE(paths.contains("/general_storage/c.tmp"));
}

// ---- copies, uploads, removals ------------------------------------------------------

TEST_P(DeviceContractTest, CopiesMakeLocalFoldersAndMissingFilesLeaveNothing) {
    // None of the folders in these two paths exists yet; the copy has to make them at any depth.
    // Both copy calls are used because both must do so.
    const QString first = local.filePath("photos/DCIM/100APPLE/IMG_0001.JPG");
    const QString second = local.filePath("photos/deeper/still/IMG_0002.MOV");
    EXPECT_TRUE(device->clickCopyRemoteFile("/DCIM/100APPLE/IMG_0001.JPG", first));
    EXPECT_TRUE(device->copyRemoteFile("/DCIM/100APPLE/IMG_0002.MOV", second));
    EXPECT_EQ(readAll(first), QByteArray(1000, 'j'));
    EXPECT_EQ(readAll(second), QByteArray(3000, 'm'));
    EXPECT_FALSE(device->copyRemoteFile("/DCIM/100APPLE/IMG_9999.JPG", local.filePath("a")));
    // A folder is not a file to copy. As with the absent file before it, the call fails, and the
    // checks below make sure that no empty local file stays behind.
    EXPECT_FALSE(device->copyRemoteFile("/DCIM", local.filePath("b")));
    EXPECT_FALSE(QFile::exists(local.filePath("a")));
    EXPECT_FALSE(QFile::exists(local.filePath("b")));
}

TEST_P(DeviceContractTest, LargeCopyArrivesWhole) {
    // 9 MiB + 17 is 9,437,201 bytes, an odd length, so the copy must end with a piece that is not
    // full. The bytes run through all 256 values because 7 is odd, and a piece that is lost, cut
    // or shifted by a few bytes shows in the comparison.
    QByteArray big(9 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    fixture.addAfcFile("/DCIM/100APPLE/IMG_0100.MOV", big);
    EXPECT_TRUE(device->copyRemoteFile("/DCIM/100APPLE/IMG_0100.MOV", local.filePath("m")));
    EXPECT_EQ(readAll(local.filePath("m")), big);
}

TEST_P(DeviceContractTest, UploadReplacesTheDeviceFileAndAdjustsFreeSpace) {
    ASSERT_TRUE(writeLocal(local.filePath("new.db"), QByteArray(500, 's')));
    const quint64 before = available();
    EXPECT_TRUE(device->clickCopyLocal2RemoteFile(local.filePath("new.db"), "/Books/new/Books.sqlite"));
    EXPECT_EQ(readAll(fixture.afcFile("/Books/new/Books.sqlite")), QByteArray(500, 's'));
    // Free space must follow at once by the size of the upload, 500 bytes, on both backends. The
    // refused uploads below have no local file or name the root, which is a folder and no target.
    EXPECT_EQ(available(), before - 500);
    EXPECT_FALSE(device->clickCopyLocal2RemoteFile(local.filePath("missing"), "/Books/x"));
    EXPECT_FALSE(device->clickCopyLocal2RemoteFile(local.filePath("new.db"), "/"));
}

TEST_P(DeviceContractTest, RemovalFreesSpaceAndNeverTakesTheRoot) {
    const quint64 before = available();
    EXPECT_TRUE(device->launchAfcRemoveFilePath("/Downloads/a.partial"));
    EXPECT_FALSE(QFile::exists(fixture.afcFile("/Downloads/a.partial")));
    EXPECT_TRUE(device->removeFilePath("/DCIM"));
    EXPECT_FALSE(QFileInfo::exists(fixture.afcFile("/DCIM")));
    // The 10 bytes of a.partial plus the 1000 and 3000 of the two photos make 4010. Removing /DCIM
    // takes everything below it, and the space of each file in it is given back.
    EXPECT_EQ(available(), before + 10 + 1000 + 3000);
    EXPECT_FALSE(device->removeFilePath("/DCIM"));  // already gone
    // Three spellings of the root. All must be refused by both removals, since accepting one would
    // empty the whole device; the last check shows that files elsewhere are still there.
    for (const QString& root : {QString("/"), QString(""), QString("//")}) {
        EXPECT_FALSE(device->removeFilePath(root)) << root.toStdString();
        EXPECT_FALSE(device->removeCrashFilePath(root)) << root.toStdString();
    }
    EXPECT_TRUE(QFile::exists(fixture.afcFile("/general_storage/c.tmp")));
}

TEST_P(DeviceContractTest, CrashReportsListCopyAndRemove) {
    const QList<QVariantMap> reports = device->crashReports();
    EXPECT_EQ(srcPaths(reports), (QStringList{"/JetsamEvent-1.ips", "/Retired/old.ips"}));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1].value("st_size").toLongLong(), 200);
    EXPECT_TRUE(device->copyCrashReport(local.filePath("dc/old.ips"), "/Retired/old.ips"));
    EXPECT_EQ(readAll(local.filePath("dc/old.ips")), QByteArray(200, 'y'));
    EXPECT_TRUE(device->removeCrashFilePath("/Retired/old.ips"));
    EXPECT_EQ(srcPaths(device->crashReports()), QStringList{"/JetsamEvent-1.ips"});
    // Crash paths are not media paths, and the other way round.
    EXPECT_FALSE(device->removeFilePath("/JetsamEvent-1.ips"));
    // Both calls take paths that start with a slash, but each resolves them in its own tree, so an
    // existing media path means nothing to the crash reports.
    EXPECT_FALSE(device->removeCrashFilePath("/Downloads/a.partial"));
}

// ---- apps and the sync bracket ------------------------------------------------------

TEST_P(DeviceContractTest, AppListCarriesTheInformationKeys) {
    const QVariantMap apps = device->appList();
    // A QVariantMap keeps its keys sorted, so the order compared here does not depend on the order
    // in which the device reports its apps.
    ASSERT_EQ(apps.keys(), (QStringList{"com.example.alpha", "com.example.beta"}));
    const QVariantMap alpha = apps.value("com.example.alpha").toMap();
    EXPECT_EQ(alpha.value("CFBundleIdentifier").toString(), "com.example.alpha");
    EXPECT_EQ(alpha.value("CFBundleName").toString(), "Alpha");
    EXPECT_EQ(alpha.value("CFBundleDisplayName").toString(), "Alpha");
    EXPECT_EQ(alpha.value("CFBundleShortVersionString").toString(), "1.0");
    EXPECT_EQ(alpha.value("StaticDiskUsage").toLongLong(), 1000);
    EXPECT_EQ(alpha.value("DynamicDiskUsage").toLongLong(), 500);
    EXPECT_FALSE(alpha.contains("IconFile"));
    EXPECT_FALSE(alpha.contains("DataFolder"));
}

TEST_P(DeviceContractTest, IconsComeFromTheDeviceOrAreNull) {
    const QImage icon = device->appIcon("com.example.alpha");
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(16, 16));
    // No icon, an unknown app and an empty identifier are answered alike with a null image; the
    // caller need not tell them apart.
    EXPECT_TRUE(device->appIcon("com.example.beta").isNull());
    EXPECT_TRUE(device->appIcon("com.example.unknown").isNull());
    EXPECT_TRUE(device->appIcon("").isNull());
}

TEST_P(DeviceContractTest, UninstallRemovesTheAppAndFreesItsSpace) {
    const quint64 before = available();
    EXPECT_TRUE(device->uninstallApp("com.example.alpha"));
    EXPECT_EQ(device->appList().keys(), QStringList{"com.example.beta"});
    // Both parts of the app's usage come back: 1000 static and 500 dynamic.
    EXPECT_EQ(available(), before + 1500);
    EXPECT_FALSE(device->uninstallApp("com.example.alpha"));
    // An identifier is a name and not a path. The one with "../" must not be resolved to the
    // installed app, which the next line finds still in place.
    EXPECT_FALSE(device->uninstallApp("../com.example.beta"));
    EXPECT_TRUE(device->appList().contains("com.example.beta"));
}

// The photo library is rewritten only inside the sync bracket.
TEST_P(DeviceContractTest, PhotoDatabaseUploadNeedsTheSyncBracket) {
    ASSERT_TRUE(writeLocal(local.filePath("db"), "new"));
    // The last path is another spelling of the first. The rule must be applied to the cleaned
    // path, or the doubled slash would get round the bracket.
    for (const char* path : {"/PhotoData/Photos.sqlite", "/PhotoData/Photos.sqlite-wal", "/PhotoData/Photos.sqlite-shm",
                             "//PhotoData/Photos.sqlite"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(device->clickCopyLocal2RemoteFile(local.filePath("db"), path));
        EXPECT_FALSE(QFileInfo::exists(fixture.afcFile(path)));
        ASSERT_TRUE(device->startItunesSync());
        EXPECT_TRUE(device->clickCopyLocal2RemoteFile(local.filePath("db"), path));
        EXPECT_TRUE(device->stopItunesSync());
        EXPECT_FALSE(device->clickCopyLocal2RemoteFile(local.filePath("db"), path));
        EXPECT_EQ(readAll(fixture.afcFile(path)), QByteArray("new"));
        // Each pass begins by expecting that no such file exists, and the last path names the same
        // file as the first, so the file has to go before the next pass.
        ASSERT_TRUE(QFile::remove(fixture.afcFile(path)));
    }
    // Other uploads need no bracket.
    EXPECT_TRUE(device->clickCopyLocal2RemoteFile(local.filePath("db"), "/PhotoData/other.sqlite"));
    // The lock file of the bracket is no file of the device's media.
    QStringList paths;
    EXPECT_TRUE(device->getDeviceFilesInfo("/", paths));
    EXPECT_FALSE(paths.contains("/com.apple.itunes.lock_sync"));
}

// The rewrite of the photo library as a photo delete makes it: the device
// reads its old library until the sync closes, then the new one, whole.
TEST_P(DeviceContractTest, ThePhotoRewriteTakesEffectWholeAsTheSyncCloses) {
    setPhotoLibrary(kOldLibrary);
    // Taken after the old library is in place, so the difference at the end is caused by the
    // rewrite alone.
    const quint64 before = available();
    ASSERT_TRUE(writeLocal(local.filePath("Photos.sqlite"), "new main"));
    ASSERT_TRUE(device->startItunesSync());
    EXPECT_TRUE(device->clickCopyLocal2RemoteFile(local.filePath("Photos.sqlite"), kPhotoMain));
    EXPECT_TRUE(device->removeFilePath(kPhotoWal));
    EXPECT_TRUE(device->removeFilePath(kPhotoShm));
    // The upload and both removals have reported success, yet the files are unchanged: inside the
    // bracket they are only noted or staged. The size asked for through the device below is also
    // still that of the old main file, 13 bytes.
    EXPECT_EQ(photoLibrary(), kOldLibrary);
    EXPECT_EQ(device->afcFileAttributes(kPhotoMain).value("st_size").toString(), "13");
    EXPECT_TRUE(device->stopItunesSync());
    EXPECT_EQ(photoLibrary(), kNewMainOnly);
    EXPECT_EQ(photoDataEntries(), QStringList{"Photos.sqlite"});
    // The three old files give back 13 + 7 + 9 = 29 bytes and the new main file takes 8, so 21
    // bytes more are free. Counting the old main file twice or not at all would show here.
    EXPECT_EQ(available(), before + 13 + 7 + 9 - 8);
    // A file that is not there is not removed inside a sync either.
    ASSERT_TRUE(device->startItunesSync());
    EXPECT_FALSE(device->removeFilePath(kPhotoWal));
    EXPECT_TRUE(device->stopItunesSync());
    EXPECT_EQ(photoLibrary(), kNewMainOnly);
}

// ---- confinement --------------------------------------------------------------------

// Paths and names from outside never reach past the device's file system.
TEST_P(DeviceContractTest, HostilePathsAreRefusedOrStayInside) {
    ASSERT_EQ(::symlink(QFile::encodeName(fixture.root()).constData(),
                        QFile::encodeName(fixture.afcFile("/escape")).constData()), 0);
    ASSERT_TRUE(writeLocal(local.filePath("payload"), "evil"));
    // The path with "/./" would lead to a photo that exists. It must be refused and not tidied up:
    // the photo may neither be found through it nor be removed, which is checked after the loop.
    QStringList paths{"../device.json", "/../device.json", "/DCIM/../../device.json", "..",
                      "/DCIM/./100APPLE/IMG_0001.JPG", "/escape/device.json", "/escape"};
    for (const QString& name : hostileNames())
        paths.append("/Downloads/" + name + "/x");
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        QList<QVariantMap> entries;
        QStringList listed;
        EXPECT_FALSE(device->afcFileExist(path));
        EXPECT_FALSE(device->copyRemoteFile(path, local.filePath("out")));
        EXPECT_FALSE(device->getDeviceFilesInfo(path, listed));
        // The answers of these three calls are deliberately not checked: a path may be refused or
        // be taken as a name inside the media. What counts is where the effects land, and the
        // checks after the loop look at that.
        device->clickCopyLocal2RemoteFile(local.filePath("payload"), path);
        device->removeFilePath(path);
        device->removeCrashFilePath(path);
    }
    EXPECT_FALSE(QFile::exists(local.filePath("out")));
    // device.json lies one level above the media folder and is the target of several of the paths.
    // It must still be there and have content.
    EXPECT_EQ(readAll(fixture.folder().deviceFile()).size() > 0, true);
    EXPECT_TRUE(QFile::exists(fixture.root() + "/afc/DCIM/100APPLE/IMG_0001.JPG"));
    // Whatever was uploaded stayed below afc/.
    for (const QString& entry : QDir(fixture.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        EXPECT_TRUE(QStringList({"afc", "crash", "apps", "domains", "device.json", "state.json", ".task.lock"}).contains(entry))
            << entry.toStdString();
}

// ---- cancellation and loss ------------------------------------------------------------

TEST_P(DeviceContractTest, CancelEndsListingsAndCopiesUntilReset) {
    // The flag stays set until reset(): every listing and copy started in between fails, not just
    // the one that was running.
    device->setIsCancelled(true);
    QList<QVariantMap> entries;
    EXPECT_FALSE(device->clickDeviceFileList("/Downloads", local.path(), entries));
    EXPECT_FALSE(device->copyRemoteFile("/DCIM/100APPLE/IMG_0001.JPG", local.filePath("x")));
    EXPECT_TRUE(device->removeFilePath("/Downloads/a.partial"));  // removals run as usual
    device->reset();
    EXPECT_TRUE(device->clickDeviceFileList("/Downloads", local.path(), entries));
    EXPECT_TRUE(device->copyRemoteFile("/DCIM/100APPLE/IMG_0001.JPG", local.filePath("x")));
}

// ---- backup ----------------------------------------------------------------------

TEST_P(DeviceContractTest, BackupWritesTheLayoutWithRisingProgressAndItsResult) {
    addDomainFile("HomeDomain", "Library/SMS/sms.db", QByteArray(100, 's'));
    // Two domains, one of them an app's, and a file of 3 MiB, so the backup has more than a single
    // small file to carry and to report progress on.
    addDomainFile("AppDomain-com.example.alpha", "Documents/notes.txt", QByteArray(3 * 1024 * 1024, 'n'));
    const QString folder = local.filePath("backups");
    // Must exist before the backup starts. The work runs in the background, and its first progress
    // post could otherwise be missed.
    TaskRecorder recorder(device.get());
    device->backup(folder, 42);
    const auto result = recorder.waitForResult(N::kBackupResult, 30s);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->value(N::kBackupResultSuccess).toBool()) << result->value(N::kBackupResultErrorCode).toInt();
    EXPECT_EQ(result->value(N::kBackupResultTaskID).toLongLong(), 42);
    const QString made = folder + "/" + TempSimulatedDevice::kIdentifier;
    EXPECT_EQ(result->value(N::kBackupResultPath).toString(), made);

    const auto progress = risingProgress(recorder, N::kBackupProgress, N::kBackupProgressPercent);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0.0);

    EXPECT_EQ(platform::plist::fromFile(made + "/Status.plist").toMap().value("SnapshotState").toString(), "finished");
    // The default of true makes an absent key fail as well: the manifest has to say outright that
    // the backup is not encrypted.
    EXPECT_FALSE(platform::plist::fromFile(made + "/Manifest.plist").toMap().value("IsEncrypted", true).toBool());
    EXPECT_TRUE(QFileInfo(made + "/Manifest.db").isFile());
    // The same stored files as the simulated device makes of this folder, and no staging left.
    QTemporaryDir reference;
    const QString expected = referenceBackup(reference.path());
    ASSERT_FALSE(expected.isEmpty());
    const auto stored = storedFiles(made);
    // Without this check, two backups that stored nothing would compare as equal. The comparison
    // itself covers the file IDs and the digest of each content, and leaves the manifests out.
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored, storedFiles(expected));
    // Hidden entries are listed too, so a staging folder left beside the finished backup would be
    // found whatever its name.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{TempSimulatedDevice::kIdentifier});
}

TEST_P(DeviceContractTest, RestoreBringsTheEditedBackupBackAndTheDeviceRestarts) {
    const QString domain = "HomeDomain", sms = "Library/SMS/sms.db";
    addDomainFile(domain, sms, QByteArray(100, 's'));
    addDomainFile(domain, "Library/Notes/notes.sqlite", QByteArray(40, 'n'));
    TaskRecorder recorder(device.get());
    // The call takes no path, only a task ID, so the device object itself has to know which backup
    // to restore. Before the first backup it must answer with an error of its own.
    device->restoreWithTaskID(3);  // nothing backed up yet
    const auto none = recorder.waitForResult(N::kRestoreResult, 10s);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->value(N::kRestoreResultSuccess).toBool());
    EXPECT_EQ(none->value(N::kRestoreResultErrorCode).toInt(), E::kNoBackup);

    device->backup(local.filePath("backups"), 4);
    const auto backedUp = recorder.waitForResult(N::kBackupResult, 30s);
    ASSERT_TRUE(backedUp && backedUp->value(N::kBackupResultSuccess).toBool());
    const QString made = backedUp->value(N::kBackupResultPath).toString();
    // The backup is edited (same size, other content); the device changes meanwhile.
    ASSERT_TRUE(writeLocal(made + "/" + QNBackupLayout::storedFilePath(QNBackupLayout::fileID(domain, sms)),
                           QByteArray(100, 'e')));
    addDomainFile(domain, sms, "changed on the device");
    addDomainFile(domain, "Library/Notes/new.txt", "made after the backup");

    // Made only now, so that the first event it sees belongs to the restart that follows the
    // restore.
    DeviceEventRecorder events(device.get());
    device->restoreWithTaskID(5);
    const auto restored = recorder.waitForResult(N::kRestoreResult, 30s);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->value(N::kRestoreResultSuccess).toBool()) << restored->value(N::kRestoreResultErrorCode).toInt();
    EXPECT_FALSE(risingProgress(recorder, N::kRestoreProgress, N::kRestoreProgressPercent).isEmpty());
    // The device restarts with the restored data.
    ASSERT_TRUE(events.waitForCount(3, 20s));
    EXPECT_EQ(events.events().first(), "dddd");
    ASSERT_TRUE(waitFor([&] { return device->deviceIsTrusted(); }, 20s));
    const QString home = fixture.folder().domainsRoot() + "/" + domain;
    // The content edited in the backup wins over both the original and the later change on the
    // device. The note comes back unedited, and the file made after the backup is gone: a restore
    // replaces the domain and does not merge into it.
    EXPECT_EQ(readAll(home + "/" + sms), QByteArray(100, 'e'));
    EXPECT_EQ(readAll(home + "/Library/Notes/notes.sqlite"), QByteArray(40, 'n'));
    EXPECT_FALSE(QFileInfo::exists(home + "/Library/Notes/new.txt"));
}

TEST_P(DeviceContractTest, BackupEncryptionTurnsOnChangesAndOff) {
    // A null old password turns encryption on, a null new one turns it off, and two given
    // passwords change it. Each call also checks that the returned success and the error code
    // agree.
    const auto change = [&](const QString& oldPassword, const QString& newPassword) {
        int error = 0;
        const bool ok = device->changeBackupPassword(oldPassword, newPassword, &error);
        EXPECT_EQ(ok, error == 0);
        return error;
    };
    TaskRecorder recorder(device.get());
    const auto backupCode = [&](qint64 taskID) {
        device->backup(local.filePath("backups"), taskID);
        const auto result = recorder.waitForResult(N::kBackupResult, 30s);
        // -1 stands for no result within 30 s, which keeps a timeout apart from 0, the code of
        // success.
        return result ? result->value(N::kBackupResultErrorCode).toInt() : -1;
    };
    EXPECT_FALSE(device->isEncryptBackup());
    EXPECT_EQ(change("anything", QString()), E::kNotEncrypted);
    EXPECT_EQ(change(QString(), "first secret"), 0);
    EXPECT_TRUE(device->isEncryptBackup());
    EXPECT_EQ(backupCode(1), E::kBackupEncrypted);
    EXPECT_EQ(change("wrong", "new"), E::kWrongPassword);
    EXPECT_EQ(change("first secret", "second secret"), 0);
    // After the change the first password must no longer work, not even for turning encryption
    // off.
    EXPECT_EQ(change("first secret", QString()), E::kWrongPassword);
    // Both passwords contain the word "secret", so one search shows that neither is written to the
    // device's file as plain text.
    EXPECT_FALSE(readAll(fixture.root() + "/device.json").contains("secret"));
    EXPECT_EQ(change("second secret", QString()), 0);
    EXPECT_FALSE(device->isEncryptBackup());
    EXPECT_EQ(backupCode(2), 0);
}

TEST_P(DeviceContractTest, ACancelledBackupFailsWithItsCodeAndLeavesNothing) {
    // 48 MiB keeps the backup busy long enough for the cancel right after its start to find it
    // still running.
    addDomainFile("MediaDomain", "Library/Recordings/long.m4a", QByteArray(48 * 1024 * 1024, 'r'));
    const QString folder = local.filePath("backups");
    TaskRecorder recorder(device.get());
    EXPECT_FALSE(device->cancelBackupRestore());  // nothing runs
    device->backup(folder, 12);
    EXPECT_TRUE(device->cancelBackupRestore());
    const auto result = recorder.waitForResult(N::kBackupResult, 30s);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->value(N::kBackupResultSuccess).toBool());
    EXPECT_EQ(result->value(N::kBackupResultErrorCode).toInt(), E::kCancelled);
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // Once the result is posted, the task is over, and a further cancel has nothing to stop. It
    // answers as it did before the backup began.
    EXPECT_FALSE(device->cancelBackupRestore());
}

TEST_P(DeviceContractTest, BackupOfAnAbsentDeviceFailsAtOnce) {
    fixture.setState(false, true);
    // The unplug is noticed in the background. Without this wait the backup might start on a
    // device that still counts as present, and end with another code.
    ASSERT_TRUE(waitFor([&] { return device->deviceUIID().isNull(); }));
    TaskRecorder recorder(device.get());
    device->backup(local.filePath("backups"), 7);
    const auto result = recorder.waitForResult(N::kBackupResult, 10s);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->value(N::kBackupResultSuccess).toBool());
    EXPECT_EQ(result->value(N::kBackupResultTaskID).toLongLong(), 7);
    EXPECT_EQ(result->value(N::kBackupResultErrorCode).toInt(), E::kNoDevice);
    EXPECT_FALSE(QFileInfo::exists(local.filePath("backups/") + TempSimulatedDevice::kIdentifier));
}

TEST_P(DeviceContractTest, UnpluggedDeviceAnswersNothing) {
    // The service is on in the folder, so the false answer further down can only come from the
    // device being away. An absent device gives "off" and does not throw, while the erase throws.
    setDeviceField("FindMyiPhoneEnabled", true);
    fixture.setState(false, true);
    ASSERT_TRUE(waitFor([&] { return device->deviceUIID().isNull(); }));
    EXPECT_FALSE(device->deviceIsTrusted());
    EXPECT_TRUE(device->deviceInfo().isEmpty());
    EXPECT_TRUE(device->crashReports().isEmpty());
    EXPECT_FALSE(device->copyRemoteFile("/DCIM/100APPLE/IMG_0001.JPG", local.filePath("x")));
    EXPECT_FALSE(device->findiPhoneIsEnabled());
    EXPECT_THROW(device->doErase(), QNPelmaraException);
    EXPECT_TRUE(QFile::exists(fixture.afcFile("/DCIM/100APPLE/IMG_0001.JPG")));
}

// ---- erase and the locating service -------------------------------------------------

TEST_P(DeviceContractTest, EraseLeavesTheFolderAsTheSimulatedEraseDoesAndTheDeviceComesBack) {
    addDomainFile("HomeDomain", "Library/SMS/sms.db", QByteArray(100, 's'));
    setDeviceField("BackupEncrypted", true);
    // Has to be taken before the erase below changes the folder.
    const auto expected = erasedByTheSimulatedDevice();
    DeviceEventRecorder events(device.get());
    ASSERT_NO_THROW(device->doErase());
    // Checked straight after the call and without a wait: when doErase() returns, the device must
    // already count as gone, so no caller can go on using the session.
    EXPECT_FALSE(device->deviceIsTrusted());  // away from the request on
    ASSERT_TRUE(events.waitForCount(3, 20s));
    EXPECT_EQ(events.events(), (QStringList{"dddd", "dwcg", "ddcd"}));
    ASSERT_TRUE(waitFor([&] { return device->deviceIsTrusted(); }, 20s));
    // The wait gives the folder time to settle; the comparison after it is repeated with EXPECT_EQ
    // because that prints the differences, which a plain false would hide.
    EXPECT_TRUE(waitFor([&] { return snapshotTree(fixture.root()) == expected; }));
    EXPECT_EQ(snapshotTree(fixture.root()), expected);
    EXPECT_TRUE(device->appList().isEmpty());
    EXPECT_FALSE(device->afcFileExist("/DCIM/100APPLE/IMG_0001.JPG"));
    EXPECT_FALSE(device->isEncryptBackup());
}

// Only a true boolean is on; a change is seen at the next question. While the
// service is on, an erase is refused and changes nothing.
TEST_P(DeviceContractTest, LocatingServiceStateIsReadAndRefusesTheErase) {
    struct Case {
        std::optional<QJsonValue> value;
        bool on;
    };
    // The first case and the last are both "on": the last one shows that the service is seen again
    // after it was absent, and it leaves the service on for the erase below.
    const Case cases[] = {{QJsonValue(true), true}, {QJsonValue(false), false}, {QJsonValue("yes"), false},
                          {QJsonValue(1), false},   {std::nullopt, false},      {QJsonValue(true), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? QJsonDocument(QJsonArray{*c.value}).toJson(QJsonDocument::Compact).toStdString()
                             : std::string("absent"));
        setDeviceField("FindMyiPhoneEnabled", c.value);
        // Asked directly after the file was changed, with no wait, so an answer remembered from
        // the previous case would fail here.
        EXPECT_EQ(device->findiPhoneIsEnabled(), c.on);
    }
    const auto before = snapshotTree(fixture.root());
    DeviceEventRecorder events(device.get());
    EXPECT_THROW(device->doErase(), QNPelmaraException);
    EXPECT_TRUE(device->deviceIsTrusted());
    // That nothing happens can only be shown by giving it time to happen. The recorder must still
    // be empty afterwards and the folder the same as before.
    std::this_thread::sleep_for(300ms);  // no restart follows
    EXPECT_TRUE(events.events().isEmpty());
    EXPECT_EQ(snapshotTree(fixture.root()), before);
}

// The device refuses what it cannot start: here another erase still holds it.
TEST_P(DeviceContractTest, EraseIsRefusedWhileAnotherEraseHoldsTheDevice) {
    // 600,000 ms are ten minutes, far longer than the test runs, so the other device is still in
    // its restart when the second erase is asked for. The field must be set before
    // other.doErase().
    setDeviceField("RestartMilliseconds", 600000);  // ends only with the other object
    QNSimulatedDevice other(fixture.root());
    other.doErase();
    EXPECT_THROW(device->doErase(), QNPelmaraException);
    EXPECT_TRUE(device->deviceIsTrusted());
}

// ---- a device that misbehaves (USB only: the emulator plays it) ----------------------

class UsbDeviceFaultTest : public DeviceContractTest {
protected:
    // A restore the device spoils with `fault` while the computer sends it a
    // stored file: code 7 within 20 s, the device's data unchanged.
    void failRestoreWhileTheComputerSends(QNDeviceEmulator::Fault fault, std::chrono::milliseconds replyTimeout) {
        // The device SetUp connected has the default reply timeout. It is replaced before the
        // recorder is made, because the recorder needs the new object.
        disconnect();
        connect(replyTimeout);
        // Larger than the link's buffers: the computer is still sending when the device stops reading.
        addDomainFile("HomeDomain", "Library/SMS/sms.db", QByteArray(8 * 1024 * 1024, 's'));
        TaskRecorder recorder(device.get());
        device->backup(local.filePath("backups"), 1);
        const auto backedUp = recorder.waitForResult(N::kBackupResult, 30s);
        ASSERT_TRUE(backedUp && backedUp->value(N::kBackupResultSuccess).toBool());
        // Set only now, so that the backup succeeds and there is something to restore. It is
        // cleared again before the first ASSERT that could leave the function.
        emulator->setFault(fault);
        device->restoreWithTaskID(2);
        const auto restored = recorder.waitForResult(N::kRestoreResult, 20s);
        emulator->setFault(QNDeviceEmulator::Fault::None);
        ASSERT_TRUE(restored);
        EXPECT_FALSE(restored->value(N::kRestoreResultSuccess).toBool());
        EXPECT_EQ(restored->value(N::kRestoreResultErrorCode).toInt(), E::kDeviceLost);
        // The restore failed half-way through sending, and the device must not have taken over any
        // part of it: all 8 MiB are compared.
        EXPECT_EQ(readAll(fixture.folder().domainsRoot() + "/HomeDomain/Library/SMS/sms.db"),
                  QByteArray(8 * 1024 * 1024, 's'));
    }
};
// GoogleTest does not run the tests of the base suite again for this class; only the tests
// declared with UsbDeviceFaultTest are instantiated here.
INSTANTIATE_TEST_SUITE_P(Usb, UsbDeviceFaultTest, ::testing::Values(Backend::Usb), backendName);

TEST_P(UsbDeviceFaultTest, SilenceGarbageAndOversizeFailInBoundedTime) {
    using Fault = QNDeviceEmulator::Fault;
    struct Case {
        Fault fault;
        const char* name;
    };
    const Case cases[] = {{Fault::SilentFiles, "silent files"},
                          {Fault::GarbageFiles, "garbage files"},
                          {Fault::OversizedFiles, "oversized files"},
                          {Fault::SilentLockdown, "silent lockdown"},
                          {Fault::GarbageLockdown, "garbage lockdown"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emulator->setFault(c.fault);
        const auto start = std::chrono::steady_clock::now();
        // The faults hit two services, so each needs a request that depends on it: device
        // information for lockdown, a listing and a copy for the files.
        if (c.fault == Fault::SilentLockdown || c.fault == Fault::GarbageLockdown) {
            EXPECT_TRUE(device->deviceInfo().isEmpty());
        } else {
            QStringList paths;
            EXPECT_FALSE(device->getDeviceFilesInfo("/Downloads", paths));
            EXPECT_FALSE(device->copyRemoteFile("/DCIM/100APPLE/IMG_0001.JPG", local.filePath("x")));
            EXPECT_FALSE(QFile::exists(local.filePath("x")));
        }
        // With the default reply timeout of 1500 ms this leaves room for about six waits in a row,
        // but not for a request that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        // Once the device behaves again, the next request opens a new session.
        emulator->setFault(Fault::None);
        EXPECT_TRUE(waitFor([&] { return !device->deviceInfo().isEmpty(); }, 10s));
        EXPECT_TRUE(device->afcFileExist("/Downloads/a.partial"));
    }
}

// A usbmuxd at the environment's address that goes away and comes back, or
// that starts only after the launch, is found: the device comes (back)
// without the application starting again.
TEST_P(UsbDeviceFaultTest, AMuxThatStartsAgainOrLateIsFound) {
    emulator->stop();
    ASSERT_TRUE(waitFor([&] { return device->deviceUIID().isNull(); }, 10s));
    std::this_thread::sleep_for(300ms);  // the watcher has looked for the mux in vain
    // A second emulator takes over the same socket path. Nothing is done to the device object in
    // between: it has to find the new one by itself.
    QNDeviceEmulator again(fixture.root(), UsbDeviceLink::muxSocketPath());
    ASSERT_TRUE(again.start());
    EXPECT_TRUE(waitFor([&] { return device->deviceIsTrusted(); }, 10s));
    disconnect();
    again.stop();

    // This device is made without a link and launched while nothing listens at the socket path. It
    // must keep looking, since the emulator starts only after the launch.
    auto late = std::make_shared<QNUsbDevice>();
    late->applicationDidFinishLaunching();
    std::this_thread::sleep_for(300ms);
    QNDeviceEmulator later(fixture.root(), UsbDeviceLink::muxSocketPath());
    ASSERT_TRUE(later.start());
    EXPECT_TRUE(waitFor([&] { return late->deviceIsTrusted(); }, 10s));
    // Watching ends before the emulator stops, so the device does not react to a disconnection
    // that only belongs to the clean-up.
    late->stopWatching();
    later.stop();
}

TEST_P(UsbDeviceFaultTest, UnplugDuringACopyFailsItAndLeavesNoHalfFile) {
    QByteArray big(32 * 1024 * 1024, 'v');
    fixture.addAfcFile("/DCIM/100APPLE/IMG_0100.MOV", big);
    // An older file already stands at the target. It shows whether a failed copy overwrites it
    // with a part of the new one: it must stay complete until the new copy is.
    ASSERT_TRUE(writeLocal(local.filePath("m"), "old copy"));
    std::thread unplug([&] {
        std::this_thread::sleep_for(20ms);
        fixture.setState(false, true);
    });
    const bool copied = device->copyRemoteFile("/DCIM/100APPLE/IMG_0100.MOV", local.filePath("m"));
    // Joined before any check, since a thread that is still joinable when destroyed ends the
    // program. For the same reason no ASSERT may come between starting the thread and this line.
    unplug.join();
    // Either it finished before the unplug, or it failed and kept the old copy.
    if (!copied)
        EXPECT_EQ(readAll(local.filePath("m")), QByteArray("old copy"));
    else
        EXPECT_EQ(readAll(local.filePath("m")), big);
    EXPECT_TRUE(waitFor([&] { return device->deviceUIID().isNull(); }));
    EXPECT_FALSE(device->copyRemoteFile("/DCIM/100APPLE/IMG_0100.MOV", local.filePath("m2")));
}

// Names a device lists that are no single name never become paths.
TEST_P(UsbDeviceFaultTest, HostileNamesInAListingAreDropped) {
    emulator->setFault(QNDeviceEmulator::Fault::HostileListing);
    QStringList paths;
    EXPECT_TRUE(device->getDeviceFilesInfo("/Downloads", paths));
    // The listing still succeeds with the same two files as usual: bad names are left out one by
    // one and do not fail the whole request.
    EXPECT_EQ(paths, (QStringList{"/Downloads/a.partial", "/Downloads/sub/b.tmp"}));
    QStringList all;
    EXPECT_TRUE(device->getDeviceFilesInfo("/", all));
    for (const QString& p : all)
        EXPECT_FALSE(p.contains("..") || p.contains("//") || p.contains("device.json")) << p.toStdString();
}

// A device that starts a session and then stalls its TLS handshake is never
// taken as connected, and the waits end: once it behaves, it connects.
TEST_P(UsbDeviceFaultTest, AStalledTlsHandshakeEndsAndIsTriedAgain) {
    DeviceEventRecorder recorder(usb.get());
    // The fault affects new handshakes only as they happen, so the device is unplugged and plugged
    // in again to force one.
    emulator->setFault(QNDeviceEmulator::Fault::SilentTls);
    fixture.setState(false, true);
    ASSERT_TRUE(waitFor([&] { return device->deviceUIID().isNull(); }));
    fixture.setState(true, true);
    // The identifier is known as soon as the device is plugged in, before any session is secured.
    // It appears even though the handshake hangs, and trust must not follow from it.
    ASSERT_TRUE(waitFor([&] { return !device->deviceUIID().isNull(); }));
    std::this_thread::sleep_for(2s);  // past the handshake's deadline
    EXPECT_FALSE(device->deviceIsTrusted());
    EXPECT_TRUE(device->deviceInfo().isEmpty());
    emulator->setFault(QNDeviceEmulator::Fault::None);
    ASSERT_TRUE(waitFor([&] { return device->deviceIsTrusted(); }));
    EXPECT_FALSE(device->deviceInfo().isEmpty());
    // The last event may come only once the handshake works: one unplug, one plug and one
    // connection. Attempts that failed in between must not show up as events.
    EXPECT_EQ(recorder.events(), (QStringList{"dddd", "dwcg", "ddcd"}));
}

// A device that goes away half-way through a backup fails it in bounded time
// and leaves neither a backup nor its staging behind.
TEST_P(UsbDeviceFaultTest, UnplugDuringABackupFailsItWithoutHanging) {
    // The device stops after its first batch: the unplug then falls inside the
    // backup however fast the machine is.
    addDomainFile("MediaDomain", "Library/Recordings/long.m4a", QByteArray(12 * 1024 * 1024, 'r'));
    // Two files of 12 MiB each, so data remains to be sent after the first batch, where the fault
    // makes the device stop.
    addDomainFile("MediaDomain", "Library/Recordings/longer.m4a", QByteArray(12 * 1024 * 1024, 's'));
    emulator->setFault(QNDeviceEmulator::Fault::StalledBackup);
    const QString folder = local.filePath("backups");
    TaskRecorder recorder(device.get());
    device->backup(folder, 9);
    const auto firstBatch = std::chrono::steady_clock::now() + 10s;
    const auto progressed = [&] {
        for (const auto& post : recorder.posts())
            if (post.name == N::kBackupProgress && post.info.value(N::kBackupProgressPercent).toDouble() > 0)
                return true;
        return false;
    };
    while (!progressed() && std::chrono::steady_clock::now() < firstBatch)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(progressed());
    const auto start = std::chrono::steady_clock::now();
    fixture.setState(false, true);
    const auto result = recorder.waitForResult(N::kBackupResult, 30s);
    emulator->setFault(QNDeviceEmulator::Fault::None);
    ASSERT_TRUE(result);
    // The result is awaited for 30 s but must come within 15, so a slow failure is reported as
    // slow and not as a result that never came.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_FALSE(result->value(N::kBackupResultSuccess).toBool());
    EXPECT_EQ(result->value(N::kBackupResultErrorCode).toInt(), E::kDeviceLost);
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // A backup asked for meanwhile is refused, never queued.
    device->backup(folder, 10);
    const auto again = recorder.waitForResult(N::kBackupResult, 10s);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->value(N::kBackupResultSuccess).toBool());
}

// Names a device uploads during a backup are paths below the backup: outside
// it nothing is written, and the backup is refused.
TEST_P(UsbDeviceFaultTest, HostileUploadNamesWriteNothingOutsideTheBackup) {
    const QString folder = local.filePath("deep/backups");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeLocal(local.filePath("deep/keep"), "kept"));
    // Taken over the whole local folder, with the target folder already made and a file beside it.
    // An equal snapshot after each pass then means no file was written outside the backup and none
    // was left in it.
    const auto outside = snapshotTree(local.path());
    for (const QString& name : hostileNames()) {
        SCOPED_TRACE(name.toStdString());
        // Each name is sent in two forms, below the device's own folder and at the top, because a
        // check that covers only one of them would let the other through.
        emulator->setBackupUploadNames({TempSimulatedDevice::kIdentifier + "/" + name, name});
        TaskRecorder recorder(device.get());
        device->backup(folder, 11);
        const auto result = recorder.waitForResult(N::kBackupResult, 30s);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->value(N::kBackupResultSuccess).toBool());
        EXPECT_EQ(result->value(N::kBackupResultErrorCode).toInt(), E::kInvalidBackup);
        EXPECT_EQ(snapshotTree(local.path()), outside);
    }
    // Cleared so that the emulator goes back to the names a normal backup uploads.
    emulator->setBackupUploadNames({});
}

// A device that takes the erase request and goes away before it answers fails
// the request in bounded time, and nothing of it is erased.
TEST_P(UsbDeviceFaultTest, UnplugBeforeTheEraseIsAcceptedFailsItWithoutHanging) {
    emulator->setFault(QNDeviceEmulator::Fault::StalledErase);
    std::thread unplug([&] {
        // The delay lets the erase request reach the device first. doErase() blocks in this thread
        // meanwhile, so the unplug has to come from another.
        std::this_thread::sleep_for(200ms);
        fixture.setState(false, true);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(device->doErase(), QNPelmaraException);
    unplug.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    emulator->setFault(QNDeviceEmulator::Fault::None);
    EXPECT_TRUE(QFile::exists(fixture.afcFile("/DCIM/100APPLE/IMG_0001.JPG")));
    EXPECT_TRUE(waitFor([&] { return device->deviceUIID().isNull(); }));
}

// The device's name and model are shown on one line, followed by the model:
// its control characters become spaces, and direction overrides and isolates,
// which would turn the text after them around, are dropped.
TEST_P(UsbDeviceFaultTest, TheNameAndModelAreShownAsPlainTextOnOneLine) {
    struct Case {
        QString sent;
        QString shown;
    };
    // Characters 0x2028, 0x85 and 0x9b also count as controls here and become one space each, and
    // the space at the end is kept. The limit is 256 UTF-16 units: the last case has 255 plus a
    // character of two, so a plain cut would split it, and it is dropped whole.
    const Case cases[] = {
        {"Phone\nof\tAnna\r", "Phone of Anna "},
        {QString("Evil") + QChar(0x202E) + "gpj.exe", "Evilgpj.exe"},
        {QString("a") + QChar(0x2066) + QChar(0x202B) + "b" + QChar(0x2069) + QChar(0x202C), "ab"},
        {QString("x") + QChar(0x2028) + "y" + QChar(0x85) + "z" + QChar(0x9b) + "2J", "x y z 2J"},
        {QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u0410\u043d\u043d\u0430 \xf0\x9f\x93\xb1"),
         QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u0410\u043d\u043d\u0430 \xf0\x9f\x93\xb1")},
        {QString(300, 'n'), QString(256, 'n')},
        {QString(255, 'n') + QString::fromUtf8("\xf0\x9f\x93\xb1"), QString(255, 'n')},  // never half a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.toStdString());
        // Both fields get the same text, and the device stays connected. The new values must
        // appear at the next question, so the information may not be remembered from the pass
        // before.
        setDeviceField("DeviceName", QJsonValue(c.sent));
        setDeviceField("ProductType", QJsonValue(c.sent));
        const QVariantMap info = device->deviceInfo();
        EXPECT_EQ(info.value("DeviceName").toString(), c.shown);
        // The model is cleaned by the same rules but cut shorter: 300 letters give 256 in the name
        // and 64 here.
        EXPECT_EQ(info.value("MarketingName").toString(), c.shown.left(64));
    }
}

// A device that meets a request with messages that are each in time, but never
// with the answer, is given up within a bounded time (a few reply waits), for
// every request the caller waits on; nothing is changed, and the device is
// served as usual once it answers again.
TEST_P(UsbDeviceFaultTest, AnAnswerThatNeverComesEndsInBoundedTime) {
    disconnect();
    // A reply timeout shorter than the default keeps the test quick, as each of the four requests
    // has to run through several waits. The 20 s below are measured against it.
    connect(1s);
    struct Case {
        const char* name;
        std::function<void()> request;
    };
    const Case cases[] = {
        {"password change",
         [&] {
             int error = 0;
             EXPECT_FALSE(device->changeBackupPassword({}, "secret", &error));
             EXPECT_EQ(error, E::kDeviceLost);
         }},
        {"erase", [&] { EXPECT_THROW(device->doErase(), QNPelmaraException); }},
        {"app list", [&] { EXPECT_TRUE(device->appList().isEmpty()); }},
        {"uninstall", [&] { EXPECT_FALSE(device->uninstallApp("com.example.alpha")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emulator->setFault(QNDeviceEmulator::Fault::EndlessAnswers);
        const auto start = std::chrono::steady_clock::now();
        c.request();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        emulator->setFault(QNDeviceEmulator::Fault::None);
        // Checks two things at once: the session works again after the fault, and the uninstall
        // and the erase that were given up did not take effect. The next lines do the same for the
        // password change and the files.
        EXPECT_EQ(device->appList().keys(), (QStringList{"com.example.alpha", "com.example.beta"}));
        EXPECT_FALSE(device->isEncryptBackup());
        EXPECT_TRUE(device->afcFileExist("/DCIM/100APPLE/IMG_0001.JPG"));
    }
}

// A device whose restore breaks off while the computer sends it the backup
// fails the restore at once, not at the end of a reply's wait.
TEST_P(UsbDeviceFaultTest, ARestoreTheDeviceBreaksOffFailsAtOnce) {
    failRestoreWhileTheComputerSends(QNDeviceEmulator::Fault::BrokenRestore, 60s);  // far beyond the wait below
}

// A device that stops reading while the computer sends it the backup, and
// keeps the link open, fails the restore within a reply's wait: a send is
// bounded in time as a receive is.
TEST_P(UsbDeviceFaultTest, ARestoreTheDeviceStopsReadingFailsInBoundedTime) {
    failRestoreWhileTheComputerSends(QNDeviceEmulator::Fault::UnreadRestore, 2s);
}

// A photo rewrite over USB cut off by an unplug after any of its steps on the
// device (each upload, the journal, each removal and rename, the journal's
// removal) leaves, at the next connection, the old library or the new one,
// whole, and none of the rewrite's own files; the next sync opens as usual.
TEST_P(UsbDeviceFaultTest, AnUnplugAtAnyStepOfThePhotoRewriteLeavesTheOldLibraryOrTheNew) {
    ASSERT_TRUE(writeLocal(local.filePath("main"), "new main"));
    ASSERT_TRUE(writeLocal(local.filePath("wal"), "new log"));
    // The rewrite steps return nothing here: after an unplug some of them fail, and the outcome is
    // judged by the files alone. `after` is the library a completed rewrite leaves.
    struct Scenario {
        const char* what;
        std::function<void(QNPelmaraDelegate&)> rewrite;
        PhotoLibrary after;
    };
    const Scenario scenarios[] = {
        {"a new main file, its old log and index removed",
         [&](QNPelmaraDelegate& d) {
             d.clickCopyLocal2RemoteFile(local.filePath("main"), kPhotoMain);
             d.removeFilePath(kPhotoWal);
             d.removeFilePath(kPhotoShm);
         },
         kNewMainOnly},
        {"a new main file and log, the old index removed",
         [&](QNPelmaraDelegate& d) {
             d.clickCopyLocal2RemoteFile(local.filePath("main"), kPhotoMain);
             d.clickCopyLocal2RemoteFile(local.filePath("wal"), kPhotoWal);
             d.removeFilePath(kPhotoShm);
         },
         {"new main", "new log", std::nullopt}},
    };
    const QString journal = QNUsbPhotoSync::kFolder + "/" + QNUsbPhotoSync::kJournalName;
    for (const Scenario& scenario : scenarios) {
        // Unplugs after step 1, then 2 and so on, each time from a fresh start. The number of
        // steps is not written down: the loop ends with the first pass whose rewrite finishes in
        // fewer steps than unplugAt.
        for (int unplugAt = 1;; ++unplugAt) {
            SCOPED_TRACE(std::string(scenario.what) + ", unplugged after step " + std::to_string(unplugAt));
            disconnect();
            fixture.setState(true, true);
            // The old library is put back while nothing is connected, so no running session can
            // see it half written.
            setPhotoLibrary(kOldLibrary);
            connect();
            ASSERT_TRUE(device->startItunesSync());
            // Steps are added inside the emulator's hook and read by the test, so both sides take
            // this lock.
            std::mutex mutex;
            QStringList steps;  // what changed the device, in order
            emulator->setFileRequestHook([&](const QString& operation, const QString& path) {
                // Only requests that alter the device count as steps. A file that was written
                // counts when it is closed, as its content is complete then; a close without a
                // path is left out.
                const bool changes = operation == "rename" || operation == "remove" ||
                                     (operation == "close" && !path.isEmpty());
                std::lock_guard lock(mutex);
                if (changes)
                    steps.append(operation + " " + path);
                // The true answer makes the emulator unplug. It is given once, when the step just
                // added is the chosen one; later requests find either no change or a longer list.
                return changes && steps.size() == unplugAt;
            });
            scenario.rewrite(*device);
            const bool closed = device->stopItunesSync();
            // Taken off before anything else, because the hook refers to the mutex and the list,
            // which end with this pass, and because the reconnect below also changes files and
            // must not be counted.
            emulator->setFileRequestHook({});
            std::lock_guard lock(mutex);
            if (steps.size() < unplugAt) {
                // Not cut off: the whole rewrite, its journal written before the
                // library changes and removed last.
                EXPECT_TRUE(closed);
                EXPECT_EQ(photoLibrary(), scenario.after);
                const qsizetype written = steps.indexOf("close " + journal);
                ASSERT_GE(written, 0) << steps.join(", ").toStdString();
                // Everything before the journal must be uploads. A removal or rename ahead of it
                // would alter the library at a time when an unplug could not be recovered from.
                for (qsizetype i = 0; i < written; ++i)
                    EXPECT_TRUE(steps[i].startsWith("close ")) << steps[i].toStdString();
                EXPECT_EQ(steps.last(), "remove " + journal);
                // The loop stops at one more than the number of steps, so 6 means at least five
                // steps were each cut off once. It guards against a hook that counts nothing and a
                // test that passes without trying anything.
                EXPECT_GE(unplugAt, 6);
                break;
            }
            // The sync must not report success even if the unplug came after the very last step
            // and the rewrite is complete on the device.
            EXPECT_FALSE(closed);
            ASSERT_TRUE(waitFor([&] { return device->deviceUIID().isNull(); }));
            fixture.setState(true, true);
            ASSERT_TRUE(waitFor([&] { return device->deviceIsTrusted(); }));
            // The journal decides the outcome: cut off before it is complete, the old library
            // stays; from its close on, the next connection finishes the rewrite. The files are
            // compared as soon as the device is trusted, so the recovery has to be done by then.
            const bool journalWritten = steps.contains("close " + journal);
            EXPECT_EQ(photoLibrary(), journalWritten ? scenario.after : kOldLibrary) << steps.join(", ").toStdString();
            QStringList expectedEntries;
            const PhotoLibrary now = photoLibrary();
            // Listed main, index, log, which is the name order of the folder listing it is
            // compared with. Staged files and the journal are not expected, so any that remain
            // fail the comparison.
            for (const auto& [name, file] : {std::pair{"Photos.sqlite", now.main}, {"Photos.sqlite-shm", now.shm},
                                             {"Photos.sqlite-wal", now.wal}})
                if (file)
                    expectedEntries.append(name);
            EXPECT_EQ(photoDataEntries(), expectedEntries);
            EXPECT_TRUE(device->startItunesSync());
            EXPECT_TRUE(device->stopItunesSync());
        }
    }
}

// The journal is read back from the device: one that is cut short, too large,
// or names anything but the photo database's own files is never acted on. It
// goes with the rewrite's staged file, and the old library stays; nothing
// else in the device folder changes.
TEST_P(UsbDeviceFaultTest, AJournalThatIsNoneOfOursIsDroppedAndTouchesNothingElse) {
    // Takes variants and not string lists, so that a case can put a value of the wrong type where
    // a list of names belongs.
    const auto journalOf = [](const QVariant& removed, const QVariant& replaced) {
        return platform::plist::toData(QVariantMap{{"Remove", removed}, {"Replace", replaced}},
                                       platform::plist::Format::Xml);
    };
    const QByteArray valid = journalOf(QStringList{"Photos.sqlite-wal", "Photos.sqlite-shm"}, QStringList{"Photos.sqlite"});
    struct Case {
        std::string what;
        QByteArray journal;
        bool finished;
    };
    // The oversized journal is the valid one followed by spaces, so its size alone is what is
    // wrong with it. Only the first case may be carried out; in the others a single bad entry
    // discards the whole journal, even if the rest of it is in order.
    std::vector<Case> cases{
        {"ours", valid, true},
        {"garbage", "not a property list at all", false},
        {"cut short", valid.left(valid.size() - 20), false},
        {"too large", valid + QByteArray(QNUsbPhotoSync::kMaxJournalBytes, ' '), false},
        {"another file of the folder", journalOf(QStringList{"Other.sqlite"}, QStringList{"Photos.sqlite"}), false},
        {"another file to replace", journalOf(QStringList{}, QStringList{"Other.sqlite"}), false},
        {"a name twice", journalOf(QStringList{}, QStringList{"Photos.sqlite", "Photos.sqlite"}), false},
        {"a number for a name", journalOf(QStringList{}, QVariantList{42}), false},
        {"a key missing", platform::plist::toData(QVariantMap{{"Replace", QStringList{"Photos.sqlite"}}},
                                                 platform::plist::Format::Xml), false},
        {"a full path", journalOf(QStringList{}, QStringList{"/PhotoData/Photos.sqlite"}), false},
    };
    // Every hostile name once, in either list (the reader's own table has each in both).
    const QStringList hostile = hostileNames();
    for (qsizetype i = 0; i < hostile.size(); ++i) {
        const QString& name = hostile[i];
        // Names at even positions go into the removals and the others into the replacements, so
        // each name costs one reconnect and not two.
        if (i % 2 == 0)
            cases.push_back({"removes " + name.toStdString(), journalOf(QStringList{name}, QStringList{"Photos.sqlite"}), false});
        else
            cases.push_back({"replaces " + name.toStdString(), journalOf(QStringList{}, QStringList{name}), false});
    }
    const QString staged = QNUsbPhotoSync::stagedPath("Photos.sqlite");
    const QString journal = QNUsbPhotoSync::kFolder + "/" + QNUsbPhotoSync::kJournalName;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The files are planted while the device is away, and the wait makes sure that the backend
        // has noticed. Plugging in again is what makes it read the journal.
        fixture.setState(false, true);
        ASSERT_TRUE(waitFor([&] { return device->deviceUIID().isNull(); }));
        setPhotoLibrary(kOldLibrary);
        fixture.addAfcFile("/PhotoData/Other.sqlite", "another store");
        // A staged file of a database that is not the photo library, beside one that is. It is not
        // in the list of files that may go, so it has to survive every case.
        fixture.addAfcFile(QNUsbPhotoSync::stagedPath("Other.sqlite"), "not ours");
        fixture.addAfcFile(staged, "new main");
        fixture.addAfcFile(journal, c.journal);
        auto expected = snapshotTree(fixture.root());
        // The staged main file and the journal go in either outcome: used up when the rewrite is
        // finished, thrown away when it is not.
        for (const QString& gone : {staged, journal})
            expected.remove("afc" + gone);
        if (c.finished) {
            expected.remove("afc" + kPhotoWal);
            expected.remove("afc" + kPhotoShm);
            // The snapshot holds SHA-1 digests by path, so the expected new content is entered as
            // its digest. The log and index are taken out above because the valid journal removes
            // them.
            expected["afc" + kPhotoMain] = QCryptographicHash::hash("new main", QCryptographicHash::Sha1);
        }
        expected.remove("device.json");  // its free space follows the removals
        expected.remove("state.json");
        fixture.setState(true, true);
        ASSERT_TRUE(waitFor([&] { return device->deviceIsTrusted(); }));
        auto after = snapshotTree(fixture.root());
        after.remove("device.json");
        after.remove("state.json");
        EXPECT_EQ(after, expected);
        EXPECT_EQ(photoLibrary(), c.finished ? kNewMainOnly : kOldLibrary);
        // device.json was left out of the comparison because its free space may change, so its
        // identity is checked by itself: the file must still be the device's and readable.
        EXPECT_EQ(fixture.folder().readDevice().value_or(QJsonObject()).value("UniqueDeviceID").toString(),
                  TempSimulatedDevice::kIdentifier);
    }
}

// The journal's reader takes only the photo database's own files, each once.
TEST(UsbPhotoSyncJournal, OnlyTheDatabasesOwnFilesAreRead) {
    using Plan = QNUsbPhotoSync::Plan;
    const Plan plan{{"Photos.sqlite-wal", "Photos.sqlite-shm"}, {"Photos.sqlite"}};
    // Writing and reading back must give the same plan, with the order of the names kept. The
    // empty plan is valid too and must not be confused with a journal that cannot be read.
    EXPECT_EQ(QNUsbPhotoSync::parseJournal(QNUsbPhotoSync::journal(plan)), plan);
    EXPECT_EQ(QNUsbPhotoSync::parseJournal(QNUsbPhotoSync::journal(Plan{})), Plan{});
    // Besides the hostile names come close ones: other letter case and a trailing space. Names
    // must match exactly, without folding or trimming, and each is tried in both lists.
    for (const QString& name : hostileNames() + QStringList{"Other.sqlite", "photos.sqlite", "Photos.sqlite ", "Thumbnails"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(QNUsbPhotoSync::parseJournal(QNUsbPhotoSync::journal(Plan{{name}, {"Photos.sqlite"}})));
        EXPECT_FALSE(QNUsbPhotoSync::parseJournal(QNUsbPhotoSync::journal(Plan{{}, {name}})));
    }
    // A file cannot be both removed and replaced: a name counts as used across the two lists, not
    // only within one.
    EXPECT_FALSE(QNUsbPhotoSync::parseJournal(QNUsbPhotoSync::journal(Plan{{"Photos.sqlite"}, {"Photos.sqlite"}})));
}
