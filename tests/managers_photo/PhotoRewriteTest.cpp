#include "Kestrine/managers/QNPhotoOperations.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "tests/managers_photo/PhotoTestSupport.h"
#include "tests/scan/ScanTestSupport.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kMain = "/PhotoData/Photos.sqlite";
const QString kWal = "/PhotoData/Photos.sqlite-wal";
const QString kShm = "/PhotoData/Photos.sqlite-shm";

// A file that cannot be opened reads as empty, so a caller cannot tell it from a file of zero
// bytes.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every way the rewrite can go wrong: the sync is closed once it was opened,
// and the device is left either with its old main file and -wal (which agree)
// or with the new main file and no -wal that could replay over it. A sync
// that does not open stops the rewrite before anything on the device goes.
TEST(PhotoRewrite, FailuresKeepTheDeviceLibraryWholeAndCloseTheSync) {
    enum class Fail { None, Start, Stop, Edit, Upload, WalRemoval };
    struct Case {
        const char* what;
        Fail fail;
        bool uploaded;
        bool oldLibraryKept;
    };
    const Case cases[] = {
        {"all well", Fail::None, true, false},
        {"the sync does not open", Fail::Start, false, true},
        {"the sync does not close", Fail::Stop, true, false},
        {"the edit fails", Fail::Edit, false, true},
        {"the upload fails", Fail::Upload, false, true},
        {"the old -wal cannot be removed", Fail::WalRemoval, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrameworks fw;
        QTemporaryDir dir;
        const QString local = dir.filePath("Photos.sqlite");
        ASSERT_TRUE(makeWalDatabase(local));
        ASSERT_TRUE(QNDemoPhotoLibrary::walHasCommittedFrames(local + "-wal"));
        fw.device->setDeviceFile(kMain, "old main");
        fw.device->setDeviceFile(kWal, "old wal");
        fw.device->setDeviceFile(kShm, "old shm");
        fw.device->setDeviceFile("/PhotoData/Thumbnails/a.ithmb", "i");
        switch (c.fail) {
        case Fail::None: break;
        case Fail::Start: fw.device->failOperation("startItunesSync"); break;
        case Fail::Stop: fw.device->failOperation("stopItunesSync"); break;
        case Fail::Edit: fw.cleaner->setDelPhotoItemsAnswer(false); break;
        case Fail::Upload: fw.device->failOperation("clickCopyLocal2RemoteFile", kMain); break;
        case Fail::WalRemoval: fw.device->failOperation("removeFilePath", kWal); break;
        }
        auto item = std::make_shared<QNPhotoItem>();
        item->setDeviceFilePath("/DCIM/100APPLE/IMG_0001.JPG");
        const auto result = QNPhotoOperations::rewritePhotoDatabase(fw.device.get(), fw.cleaner.get(), {item}, local);

        const bool opened = c.fail != Fail::Start;
        EXPECT_EQ(fw.device->callCount("startItunesSync"), 1);
        EXPECT_EQ(fw.device->callCount("stopItunesSync"), opened ? 1 : 0);
        EXPECT_EQ(fw.device->isSyncing(), c.fail == Fail::Stop);
        EXPECT_EQ(result.syncOpened, opened);
        EXPECT_EQ(result.syncClosed, opened && c.fail != Fail::Stop);
        // The device rebuilds its caches, once its library is being replaced.
        EXPECT_EQ(fw.device->hasDeviceFile("/PhotoData/Thumbnails/a.ithmb"), !opened);
        EXPECT_EQ(result.uploaded, c.uploaded);
        EXPECT_EQ(result.succeeded(), c.uploaded);
        if (!opened) {
            EXPECT_TRUE(fw.cleaner->calls().isEmpty());
            EXPECT_EQ(fw.device->deviceFile(kShm), "old shm");
        }
        if (c.oldLibraryKept) {
            EXPECT_EQ(fw.device->deviceFile(kMain), "old main");
            EXPECT_EQ(fw.device->deviceFile(kWal), "old wal");
        } else {
            // The main file holds everything; the device keeps no -wal frames.
            EXPECT_EQ(fw.device->deviceFile(kMain), readAll(local));
            EXPECT_TRUE(!fw.device->hasDeviceFile(kWal) || fw.device->deviceFile(kWal).isEmpty());
            EXPECT_TRUE(!fw.device->hasDeviceFile(kShm) || fw.device->deviceFile(kShm).isEmpty());
            EXPECT_FALSE(QNDemoPhotoLibrary::walHasCommittedFrames(local + "-wal"));
        }
        // The upload is only ever read after the edit went through.
        if (c.fail == Fail::Edit) {
            EXPECT_EQ(fw.device->callCount("clickCopyLocal2RemoteFile"), 0);
        }
    }
}

TEST(PhotoRewrite, NothingToRewriteTouchesNothing) {
    FakeFrameworks fw;
    QTemporaryDir dir;
    const QString local = dir.filePath("Photos.sqlite");
    ASSERT_TRUE(makeWalDatabase(local));
    auto item = std::make_shared<QNPhotoItem>();
    // Each call lacks one thing: the first has a good database but no items, the second has an
    // item but a database path that does not exist. Either lack alone must leave attempted false.
    EXPECT_FALSE(QNPhotoOperations::rewritePhotoDatabase(fw.device.get(), fw.cleaner.get(), {}, local).attempted);
    EXPECT_FALSE(
        QNPhotoOperations::rewritePhotoDatabase(fw.device.get(), fw.cleaner.get(), {item}, dir.filePath("none")).attempted);
    EXPECT_EQ(fw.device->callCount("startItunesSync"), 0);
    EXPECT_TRUE(fw.cleaner->calls().isEmpty());
}

}  // namespace

// ---- the device's library while the rewrite is unplugged ------------------------------------

namespace {

// Hands every call on to the simulated device; before the call numbered
// `unplugAt` the device is unplugged (and stays so).
class UnpluggingDevice : public QNPelmaraDelegate {
public:
    UnpluggingDevice(QNSimulatedDevice& device, TempSimulatedDevice& folder, int unplugAt)
        : d_(device), folder_(folder), unplugAt_(unplugAt) {}
    int calls() const { return calls_; }

    void applicationDidFinishLaunching() override { d_.applicationDidFinishLaunching(); }
    QVariantMap deviceInfo() override { return before(), d_.deviceInfo(); }
    bool deviceIsTrusted() override { return before(), d_.deviceIsTrusted(); }
    QString deviceUIID() override { return before(), d_.deviceUIID(); }
    QString targetIdentifier() override { return before(), d_.targetIdentifier(); }
    bool changeBackupPassword(const QString& o, const QString& n, int* e) override { return d_.changeBackupPassword(o, n, e); }
    bool isEncryptBackup() override { return d_.isEncryptBackup(); }
    QString backupPasswordFromKeychain() override { return d_.backupPasswordFromKeychain(); }
    QVariantMap appList() override { return d_.appList(); }
    QImage appIcon(const QString& b) override { return d_.appIcon(b); }
    bool uninstallApp(const QString& b) override { return d_.uninstallApp(b); }
    QList<QVariantMap> crashReports() override { return d_.crashReports(); }
    bool clickDeviceFileList(const QString& f, const QString& d, QList<QVariantMap>& o) override {
        return before(), d_.clickDeviceFileList(f, d, o);
    }
    bool getDeviceFilesInfo(const QString& f, QStringList& o) override { return before(), d_.getDeviceFilesInfo(f, o); }
    bool afcFileExist(const QString& p) override { return before(), d_.afcFileExist(p); }
    QVariantMap afcFileAttributes(const QString& p) override { return before(), d_.afcFileAttributes(p); }
    bool clickCopyRemoteFile(const QString& p, const QString& l) override { return before(), d_.clickCopyRemoteFile(p, l); }
    bool copyRemoteFile(const QString& p, const QString& l) override { return before(), d_.copyRemoteFile(p, l); }
    bool launchAfcRemoveFilePath(const QString& p) override { return before(), d_.launchAfcRemoveFilePath(p); }
    bool removeFilePath(const QString& p) override { return before(), d_.removeFilePath(p); }
    bool removeCrashFilePath(const QString& p) override { return d_.removeCrashFilePath(p); }
    bool copyCrashReport(const QString& l, const QString& p) override { return d_.copyCrashReport(l, p); }
    bool clickCopyLocal2RemoteFile(const QString& l, const QString& p) override {
        return before(), d_.clickCopyLocal2RemoteFile(l, p);
    }
    void doErase() override { d_.doErase(); }
    bool startItunesSync() override { return before(), d_.startItunesSync(); }
    bool stopItunesSync() override { return before(), d_.stopItunesSync(); }
    void reset() override { d_.reset(); }
    void setIsCancelled(bool c) override { d_.setIsCancelled(c); }
    void backup(const QString& f, qint64 t) override { d_.backup(f, t); }
    void restoreWithTaskID(qint64 t) override { d_.restoreWithTaskID(t); }
    bool cancelBackupRestore() override { return d_.cancelBackupRestore(); }
    bool findiPhoneIsEnabled() override { return d_.findiPhoneIsEnabled(); }

private:
    void before() {
        if (++calls_ == unplugAt_)
            folder_.setState(false, true);
    }
    QNSimulatedDevice& d_;
    TempSimulatedDevice& folder_;
    int unplugAt_;
    int calls_ = 0;
};

// Every row of every table of a library (main file, -wal and -shm together)
// as the device reads it, or nullopt when it does not read as whole.
std::optional<QStringList> libraryDump(const QString& mainFile) {
    QTemporaryDir copy;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString from = mainFile + suffix;
        if (QFileInfo::exists(from) && !QFile::copy(from, copy.filePath("Photos.sqlite") + suffix))
            return std::nullopt;
    }
    QNSqliteDatabase db;
    // The device keeps its library in WAL mode: a -wal beside the main file is
    // replayed over it, whichever file it belongs to.
    if (!db.open(copy.filePath("Photos.sqlite"), QNSqliteDatabase::Mode::ReadWrite) ||
        !db.exec("PRAGMA journal_mode=WAL"))
        return std::nullopt;
    auto check = db.prepare("PRAGMA integrity_check");
    if (!check.step() || check.text(0) != "ok")
        return std::nullopt;
    QStringList dump;
    QStringList tables;
    auto names = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (names.step())
        tables.append(names.text(0));
    for (const QString& table : tables) {
        auto rows = db.prepare("SELECT * FROM \"" + table + "\" ORDER BY 1");
        while (rows.step()) {
            QStringList values{table};
            for (int i = 0; i < rows.columnCount(); ++i)
                values.append(rows.value(i).toString());
            dump.append(values.join('|'));
        }
        if (rows.failed())
            return std::nullopt;
    }
    return dump;
}

}  // namespace

// The device unplugged before any one call of the rewrite: once it is back
// (and its folder opened again) its library reads whole, either the old one
// or the new one, never a main file with a -wal that belongs to another.
TEST(PhotoRewrite, UnpluggedAtAnyMomentTheDeviceLibraryIsOldOrNewAndWhole) {
    bool ranThrough = false;
    for (int unplugAt = 1; !ranThrough && unplugAt < 40; ++unplugAt) {
        SCOPED_TRACE(unplugAt);
        TempSimulatedDevice folder(TempSimulatedDevice::Fixture{.content = false});
        const QString afc = folder.folder().afcRoot();
        const QString library = afc + "/PhotoData/Photos.sqlite";
        QString error;
        ASSERT_TRUE(QNDemoPhotoLibrary::write(afc, 12, &error)) << error.toStdString();
        ASSERT_TRUE(QNDemoPhotoLibrary::walHasCommittedFrames(library + "-wal"));
        const auto before = libraryDump(library);
        ASSERT_TRUE(before);
        QTemporaryDir scratch;
        const QString local = scratch.filePath("Photos.sqlite");
        for (const char* suffix : {"", "-wal", "-shm"})
            ASSERT_TRUE(QFile::copy(library + suffix, local + suffix));
        QNSqliteBackupCleaner cleaner;
        const auto items = cleaner.searchPhotos(local);
        ASSERT_GE(items.size(), 3);

        {
            QNSimulatedDevice device(folder.root());
            UnpluggingDevice unplugging(device, folder, unplugAt);
            QNPhotoOperations::rewritePhotoDatabase(&unplugging, &cleaner, items.mid(0, 3), local);
            ranThrough = unplugging.calls() < unplugAt;
        }
        const auto edited = libraryDump(local);  // what the rewrite meant the device to hold
        ASSERT_TRUE(edited);
        folder.setState(true, true);
        QNSimulatedDevice reopened(folder.root());
        const auto after = libraryDump(library);
        ASSERT_TRUE(after) << "the library does not read";
        EXPECT_TRUE(*after == *before || *after == *edited) << "a mix of old and new";
        if (ranThrough) {
            EXPECT_EQ(*after, *edited);
            EXPECT_NE(*after, *before);
        }
    }
    EXPECT_TRUE(ranThrough);
}
