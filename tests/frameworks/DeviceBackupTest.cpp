/*
 * Runs a simulated device through backup, restore, cancellation, loss of the device, encryption
 * and erase, and compares what is on disk with what was there before. BackupFixture owns a
 * temporary device folder, a device object on it and a recorder. Its helpers start a run and then
 * wait for the result notification, because the outcome arrives as a posted map and not as a
 * return value. Refusal and cancel tests mostly snapshot the device or backup tree, provoke the
 * failure, check the error code and expect an equal snapshot. The result of a restore comes before
 * its restart is over, so tests call waitUntilIdle() before they compare trees or start again. The
 * last part drives the same operations through the command line tool in a child process, then
 * backs up and restores a generated demo device.
 */
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "frameworks/QNPelmara/QNBackupLayout.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/NotificationCenter.h"
#include "platform/data/Path.h"
#include "platform/data/PropertyList.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CopyTree.h"
#include "tests/support/DeviceEventRecorder.h"
#include "tests/support/HostileNames.h"
#include "tests/support/QtGTestPrinters.h"
#include "tests/support/RawPlist.h"
#include "tests/support/RunawayQuery.h"
#include "tests/support/TaskRecorder.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tools/QNDemoDevice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace N = QNPelmaraNotifications;
namespace E = QNDeviceErrors;
namespace L = QNBackupLayout;

namespace {

// The backup of the fixture's device lands in a folder of this name below the output folder, so
// checks that list the output folder expect exactly this one entry.
const QString kUdid = TempSimulatedDevice::kIdentifier;

// Creates missing parent folders first, since opening a file for writing does not. WriteOnly
// truncates, so an existing file is replaced in place and keeps its inode. The result is false
// when the file cannot be opened or when fewer bytes were taken than given.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array, the same as an empty file. Comparisons
// with non-empty bytes therefore also prove that the file exists, while a check for absence needs
// QFileInfo::exists().
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small device with data in its domains and camera roll.
class BackupFixture {
    TempSimulatedDevice device_;  // first: it outlives the device object

public:
    // Each file gets its own fill byte and size, so a mix-up shows in the content or the length.
    // Three of them are to stay out of a backup: the browser cache of 50 bytes, and the app's
    // cache and temporary file of 4000 + 10 = 4010 bytes. The restore test computes the freed
    // space from these sizes, so changing one here changes the sums there.
    BackupFixture() {
        addDomainFile("HomeDomain", "Library/SMS/sms.db", QByteArray(100, 's'));
        addDomainFile("HomeDomain", "Library/Caches/com.apple.mobilesafari/Cache.db", QByteArray(50, 'c'));
        addDomainFile("MediaDomain", "Library/SMS/Attachments/0a/10/IMG_1.jpg", QByteArray(70, 'i'));
        addDomainFile("AppDomain-com.example.alpha", "Documents/notes.txt", QByteArray(30, 'n'));
        addDomainFile("AppDomain-com.example.alpha", "Library/Preferences/p.plist", QByteArray(20, 'p'));
        addDomainFile("AppDomain-com.example.alpha", "Library/Caches/big.bin", QByteArray(4000, 'b'));
        addDomainFile("AppDomain-com.example.alpha", "tmp/t", QByteArray(10, 't'));
        addDomainFile("AppDomainGroup-group.example.shared", "shared.db", QByteArray(40, 'g'));
        device_.addAfcFile("/PhotoData/Photos.sqlite", QByteArray(200, 'q'));
        // A round starting figure for the app's data, from which the restore test expects 4010
        // bytes to be taken off, leaving 5990.
        setAppDynamicUsage("com.example.alpha", 10000);
        QNSimulatedDevice::Options options;
        options.pollInterval = 20ms;
        // The hook looks at onStep when it fires, not when the device is built, so a test can set,
        // replace or clear it between runs on the same device. It captures the fixture's address,
        // so the fixture must stay where it was constructed.
        options.stepHook = [this] {
            if (onStep)
                onStep();
        };
        // Works like the step hook, but fires once a run has been admitted and before its first
        // step, which lets a test cancel at the earliest possible moment.
        options.taskAdmittedHook = [this] {
            if (onAdmitted)
                onAdmitted();
        };
        sim = std::make_shared<QNSimulatedDevice>(device_.root(), options);
        recorder = std::make_unique<TaskRecorder>(sim.get());
    }

    bool valid() const { return device_.isValid() && out.isValid(); }
    QString root() const { return device_.root(); }
    // Gives the place of a file on the device, for example domains/HomeDomain/Library/SMS/sms.db
    // below the device root. It only builds the path; the file need not exist, and tests use it to
    // prove absence too.
    QString domainFile(const QString& domain, const QString& rel) const {
        return device_.folder().domainsRoot() + "/" + domain + "/" + rel;
    }
    // ASSERT_TRUE leaves only the function it stands in and needs that function to return void. A
    // failed write is thus recorded as a fatal failure, but the constructor or test that called
    // this helper runs on.
    void addDomainFile(const QString& domain, const QString& rel, const QByteArray& bytes) {
        ASSERT_TRUE(writeFile(domainFile(domain, rel), bytes));
    }
    // Rewrites the device description as a whole: read, change one app, write back. An id that
    // matches no app leaves the values as they were.
    void setAppDynamicUsage(const QString& id, qint64 usage) {
        auto d = *device_.folder().readDevice();
        QJsonArray apps = d.value("Apps").toArray();
        for (qsizetype i = 0; i < apps.size(); ++i) {
            QJsonObject app = apps[i].toObject();
            if (app.value("CFBundleIdentifier").toString() == id)
                app.insert("DynamicDiskUsage", usage);
            // The element read above is a copy, so the changed object has to be put back into the
            // array.
            apps.replace(i, app);
        }
        d.insert("Apps", apps);
        device_.folder().writeDevice(d);
    }
    // Changes the description on disk behind the device object's back. Tests count on the object
    // reading the field again when it needs it, for example when a backup is refused right after
    // BackupEncrypted is set.
    void setDeviceField(const QString& key, const QJsonValue& value) {
        auto d = *device_.folder().readDevice();
        d.insert(key, value);
        device_.folder().writeDevice(d);
    }
    // Returns -1 for an app that is not listed, which keeps it apart from an app whose usage is 0
    // or not given, as toInteger() yields 0 for both.
    qint64 appDynamicUsage(const QString& id) const {
        for (const QJsonValue& v : device_.folder().readDevice()->value("Apps").toArray())
            if (v.toObject().value("CFBundleIdentifier").toString() == id)
                return v.toObject().value("DynamicDiskUsage").toInteger();
        return -1;
    }
    qint64 available() const { return device_.folder().readDevice()->value("AmountDataAvailable").toInteger(); }
    void setState(bool attached, bool trusted) { device_.setState(attached, trusted); }

    // Starts the run and blocks until its result is posted. If none comes, the empty map reads as
    // no success and error code 0, so checks for success and checks for a particular error both
    // fail instead of passing by accident.
    QVariantMap backup(qint64 taskID = 7) {
        sim->backup(out.path(), taskID);
        return recorder->waitForResult(N::kBackupResult).value_or(QVariantMap{});
    }
    // Names no folder: the device takes the backup it made last. A test must have had a successful
    // backup on this same device object first, or the answer is kNoBackup. To restore a given
    // folder, use restoreFrom().
    QVariantMap restore(qint64 taskID = 8) {
        sim->restoreWithTaskID(taskID);
        return recorder->waitForResult(N::kRestoreResult).value_or(QVariantMap{});
    }
    QVariantMap restoreFrom(const QString& dir) {
        sim->restoreFromFolder(dir, 9);
        return recorder->waitForResult(N::kRestoreResult).value_or(QVariantMap{});
    }
    // Waits until a restore's restart is over.
    bool waitUntilIdle() {
        // Polls up to 1000 times with 10 ms between, so it gives up after about ten seconds. The
        // last check decides the result, and callers assert on it because a tree compared during a
        // restart could still change.
        for (int i = 0; i < 1000 && sim->isBackupOrRestoreRunning(); ++i)
            std::this_thread::sleep_for(10ms);
        return !sim->isBackupOrRestoreRunning();
    }
    QString backupDir() const { return out.filePath(kUdid); }

    // Both hooks are declared before sim and so are destroyed after it: the device object calls
    // them through the fixture and must not outlive them. A test whose hook captures its own
    // locals clears the hook before those locals end.
    std::function<void()> onStep;
    std::function<void()> onAdmitted;
    std::shared_ptr<QNSimulatedDevice> sim;
    std::unique_ptr<TaskRecorder> recorder;
    QTemporaryDir out;
    QNDeviceFolder folder() const { return device_.folder(); }
};

// One row of the Files table. In the rows checked here flags is 1 for a file and 2 for a folder.
// record stays empty when the stored blob does not decode, so it has to be tested before it is
// dereferenced.
struct ManifestRow {
    QString fileID;
    QString domain;
    QString relativePath;
    int flags = 0;
    std::optional<L::FileRecord> record;
};

// Reads the manifest of a finished backup without write access, so looking at it cannot alter what
// later snapshots compare. A database that does not open gives an empty list, which callers notice
// because the rows they look for are missing.
QList<ManifestRow> manifestRows(const QString& backupDir) {
    QList<ManifestRow> rows;
    QNSqliteDatabase db;
    if (!db.open(backupDir + "/Manifest.db", QNSqliteDatabase::Mode::ReadOnly))
        return rows;
    auto q = db.prepare("SELECT fileID, domain, relativePath, flags, file FROM Files ORDER BY domain, relativePath");
    // Columns are numbered from 0 here, in the order of the SELECT, while the parameters bound in
    // execOn() are numbered from 1.
    while (q.step())
        rows.append({q.text(0), q.text(1), q.text(2), int(q.int64(3)), L::decodeFileRecord(q.blob(4))});
    return rows;
}

// Runs one statement on a backup's manifest, which is how the tests forge rows that a real backup
// would not contain. Parameters are given in the order of ?1, ?2 and so on, and a failure to open,
// prepare or run is reported as false so that the test stops before judging a backup that was not
// altered.
bool execOn(const QString& backupDir, const QString& sql, const QList<QVariant>& params = {}) {
    QNSqliteDatabase db;
    if (!db.open(backupDir + "/Manifest.db", QNSqliteDatabase::Mode::ReadWrite))
        return false;
    auto q = db.prepare(sql);
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QVariant& p = params[i];
        // The type of the variant picks the SQLite type: bytes go in as a blob, strings as text
        // and the rest as an integer. The difference matters, since a file record has to be stored
        // as a blob and one test binds raw bytes precisely to get around text conversion.
        if (p.typeId() == QMetaType::QByteArray)
            q.bind(int(i + 1), p.toByteArray());
        else if (p.typeId() == QMetaType::QString)
            q.bind(int(i + 1), p.toString());
        else
            q.bind(int(i + 1), p.toLongLong());
    }
    return q.isValid() && q.run();
}

// Adds a file row with its stored content to a backup.
bool addBackupFile(const QString& backupDir, const QString& domain, const QString& rel, const QByteArray& bytes) {
    // The id is computed from the same domain and path that go into the row, and the recorded size
    // matches the content. A row added here is therefore consistent in itself, and a restore that
    // refuses it does so because of the name or place.
    const QString id = L::fileID(domain, rel);
    L::FileRecord record;
    record.relativePath = rel;
    record.size = bytes.size();
    // Octal 0100000 marks a regular file and 0644 gives its permissions, the same layout that
    // stat() reports in st_mode.
    record.mode = 0100644;
    record.lastModified = 1700000000;
    // Stores the content first and adds the row only if that worked, so no row is left pointing at
    // a file that was not written.
    return writeFile(backupDir + "/" + L::storedFilePath(id), bytes) &&
           execOn(backupDir, "INSERT INTO Files (fileID, domain, relativePath, flags, file) VALUES (?1, ?2, ?3, 1, ?4)",
                  {id, domain, rel, L::encodeFileRecord(record)});
}

QString storedOf(const QString& backupDir, const QString& domain, const QString& rel) {
    return backupDir + "/" + L::storedFilePath(L::fileID(domain, rel));
}

}  // namespace

// ---- the layout -------------------------------------------------------------------------------

TEST(BackupLayout, FileIDIsTheSha1OfDomainAndPath) {
    // The ids are written out as literals and not computed, so a change in how they are formed
    // fails here, even though the other tests, which use the same function on both sides, would
    // still agree with themselves.
    const struct {
        const char* domain;
        const char* path;
        const char* id;
    } cases[] = {
        {"HomeDomain", "Library/SMS/sms.db", "3d0d7e5fb2ce288813306e4d4636395e047a3d28"},
        {"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata", "5a4935c78a5255723f707230a451d79c540d2741"},
        {"HomeDomain", "Library/Caches/com.apple.mobilesafari/Cache.db", "bf35f06a557e00514b5d6f6eb60651fe02751902"},
        {"MediaDomain", "Library/SMS/Attachments/0a/10/IMG_1.jpg", "92909e8f7113f6007d3736defb21d608c74e209f"},
        {"CameraRollDomain", "Media/PhotoData/Photos.sqlite", "12b144c0bd44f2b3dffd9186d3f9c05b917cee25"},
        {"AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite", "1b6b187a1b60b9ae8b720c79e2c67f472bab09c0"},
        {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite",
         "7c7fba66680ef796b916b067077cc246adacf01d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(L::fileID(c.domain, c.path), QString(c.id)) << c.domain << " " << c.path;
        EXPECT_TRUE(L::isFileID(c.id));
        // The first two digits of an id name the folder it is stored in, so an id that begins with
        // 3d lies at 3d/ followed by all 40 digits, those two included.
        EXPECT_EQ(L::storedFilePath(c.id), QString(c.id).left(2) + "/" + c.id);
    }
    // The cases are an empty string, 39 digits, capitals, 41 characters, a path that climbs and a
    // letter that is no hex digit. The last two are 40 characters long, so a check of the length
    // alone would let them through. This matters because an id is turned directly into a file
    // path.
    for (const char* bad : {"", "3d0d7e5fb2ce288813306e4d4636395e047a3d2", "3D0D7E5FB2CE288813306E4D4636395E047A3D28",
                            "3d0d7e5fb2ce288813306e4d4636395e047a3d28a", "../d7e5fb2ce288813306e4d4636395e047a3d28",
                            "zd0d7e5fb2ce288813306e4d4636395e047a3d28"})
        EXPECT_FALSE(L::isFileID(bad)) << bad;
}

TEST(BackupLayout, FileRecordKeepsItsValuesAndRefusesWhatIsNotOne) {
    L::FileRecord r;
    r.relativePath = "Library/SMS/sms.db";
    // Larger than 32 bits can hold (the limit is 4294967295), so a size narrowed on the way into
    // or out of the record would come back wrong.
    r.size = 123456789012;
    r.lastModified = 1700000000;
    r.mode = 0100644;
    const QByteArray blob = L::encodeFileRecord(r);
    // The record is a binary property list in keyed archive form; the two names checked next are
    // the object's class and the archiver that wrote it.
    ASSERT_TRUE(blob.startsWith("bplist00"));
    EXPECT_TRUE(blob.contains("MBFile"));
    EXPECT_TRUE(blob.contains("NSKeyedArchiver"));
    const auto back = L::decodeFileRecord(blob);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->relativePath, r.relativePath);
    EXPECT_EQ(back->size, r.size);
    EXPECT_EQ(back->lastModified, r.lastModified);
    EXPECT_EQ(back->mode, r.mode);

    QByteArray truncated = blob.left(blob.size() / 2);
    QByteArray otherClass = blob;
    // Both names are six bytes long, so the offsets inside the binary list stay right. The blob
    // remains readable and differs only in the class, which must be enough to refuse it.
    otherClass.replace("MBFile", "NSFile");
    // The rest are empty input, a bare header, a record cut in half, a valid property list that is
    // no archive, and the list from exponentialPlist(). Each must yield no record, not one with
    // default values.
    for (const QByteArray& bad : {QByteArray(), QByteArray("bplist00"), truncated, otherClass,
                                  platform::plist::toData(QVariantMap{{"Size", 4}}, platform::plist::Format::Binary),
                                  exponentialPlist()})
        EXPECT_FALSE(L::decodeFileRecord(bad));
}

// ---- backup -----------------------------------------------------------------------------------

TEST(DeviceBackup, WritesADeviceBackupOfDomainsAndCameraRoll) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    // The id differs from the helper's default, so finding it in the result proves that the value
    // passed in is the one handed back.
    const QVariantMap result = f.backup(41);
    ASSERT_TRUE(result.value(N::kBackupResultSuccess).toBool()) << result.value(N::kBackupResultErrorCode).toInt();
    EXPECT_EQ(result.value(N::kBackupResultTaskID).toLongLong(), 41);
    EXPECT_EQ(result.value(N::kBackupResultPath).toString(), f.backupDir());
    EXPECT_FALSE(result.contains(N::kBackupResultErrorCode));
    EXPECT_EQ(f.sim->lastBackupFolder(), f.backupDir());

    const QString dir = f.backupDir();
    const QVariantMap info = platform::plist::fromFile(dir + "/Info.plist").toMap();
    EXPECT_EQ(info.value("Target Identifier").toString(), kUdid);
    EXPECT_EQ(info.value("Device Name").toString(), "Test Phone");
    const QVariantMap manifest = platform::plist::fromFile(dir + "/Manifest.plist").toMap();
    // A missing key would also read as false in the next check, so its presence is asserted on its
    // own.
    ASSERT_TRUE(manifest.contains("IsEncrypted"));
    EXPECT_FALSE(manifest.value("IsEncrypted").toBool());
    EXPECT_EQ(platform::plist::fromFile(dir + "/Status.plist").toMap().value("SnapshotState").toString(), "finished");

    QMap<QString, ManifestRow> byName;
    for (const ManifestRow& row : manifestRows(dir)) {
        EXPECT_EQ(row.fileID, L::fileID(row.domain, row.relativePath));
        // Asserted and not merely expected, because the next line dereferences the record.
        ASSERT_TRUE(row.record) << row.relativePath.toStdString();
        EXPECT_EQ(row.record->relativePath, row.relativePath);
        // Domain and path joined by a hyphen form the key that the tables and checks below use.
        byName.insert(row.domain + "-" + row.relativePath, row);
    }
    // Files with their size, mode and time, stored under their fileID.
    const struct {
        const char* name;
        qint64 size;
    } files[] = {{"HomeDomain-Library/SMS/sms.db", 100},
                 {"MediaDomain-Library/SMS/Attachments/0a/10/IMG_1.jpg", 70},
                 {"AppDomain-com.example.alpha-Documents/notes.txt", 30},
                 {"AppDomain-com.example.alpha-Library/Preferences/p.plist", 20},
                 {"AppDomainGroup-group.example.shared-shared.db", 40},
                 {"CameraRollDomain-Media/DCIM/100APPLE/IMG_0001.JPG", 1000},
                 {"CameraRollDomain-Media/DCIM/100APPLE/IMG_0002.MOV", 3000},
                 {"CameraRollDomain-Media/PhotoData/Photos.sqlite", 200}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(byName.contains(file.name));
        const ManifestRow row = byName.value(file.name);
        EXPECT_EQ(row.flags, 1);
        EXPECT_EQ(row.record->size, file.size);
        // The mask 0170000 keeps the file type bits of the mode, and 0100000 is the value for a
        // regular file. Permissions are left out of the comparison.
        EXPECT_EQ(row.record->mode & 0170000, 0100000);
        EXPECT_GT(row.record->lastModified, 0);
        const QString stored = dir + "/" + L::storedFilePath(row.fileID);
        EXPECT_EQ(QFileInfo(stored).size(), file.size);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(stored).constData(), &st), 0);
        // The bits 0077 are the rights of group and others. A single one of them set would let
        // other accounts on the machine read the backup. The backup folder itself gets the same
        // check further down.
        EXPECT_EQ(st.st_mode & 0077, 0u) << "stored files are private to the user";
    }
    // The time comes from the photo on the device, so a copy that took the time of the backup
    // would fail. Both sides are given in UTC, which keeps the check independent of the time zone
    // of the machine.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(byName.value("CameraRollDomain-Media/DCIM/100APPLE/IMG_0001.JPG").record->lastModified,
                                            QTimeZone::utc()),
              QDateTime(QDate(2019, 5, 4), QTime(10, 0), QTimeZone::utc()));
    // Folders have rows of their own, with flags 2, beside the files inside them.
    EXPECT_EQ(byName.value("HomeDomain-Library/SMS").flags, 2);
    EXPECT_EQ(byName.value("CameraRollDomain-Media/DCIM").flags, 2);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    // Every domain's caches and an app's temporary files stay out.
    for (const QString& key : byName.keys()) {
        // The hyphen ties the match to the start of the path, since it is what joins the domain to
        // it. A folder called Library/Caches deeper inside some path would not match.
        EXPECT_FALSE(key.contains("-Library/Caches")) << key.toStdString();
        EXPECT_FALSE(key.startsWith("AppDomain-com.example.alpha-tmp")) << key.toStdString();
    }
    // Nothing but the backup is left in the folder.
    EXPECT_EQ(QDir(f.out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{kUdid});

    // Progress rises to 100, then the one result.
    double last = -1;
    // The last percentage starts at -1 so that a first report of 0 already counts as a rise. The
    // comparison is strict, so the same value posted twice fails, and progress must not follow the
    // result, which is why the count has to be 0 at each progress post.
    int results = 0;
    for (const auto& p : f.recorder->posts()) {
        if (p.name == N::kBackupProgress) {
            EXPECT_EQ(results, 0);
            const double percent = p.info.value(N::kBackupProgressPercent).toDouble();
            EXPECT_GT(percent, last);
            last = percent;
        } else if (p.name == N::kBackupResult) {
            ++results;
        }
    }
    EXPECT_EQ(last, 100.0);
    EXPECT_EQ(results, 1);
}

TEST(DeviceBackup, IsRefusedWithACodeWhenTheDeviceCannotBeBackedUp) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    // Runs a backup that must fail and checks that the result still carries the task id. The
    // missing folder shows that the refusal came before anything was written, so a refused device
    // leaves no empty backup behind.
    const auto expectRefused = [&](int code) {
        const QVariantMap r = f.backup(3);
        EXPECT_FALSE(r.value(N::kBackupResultSuccess).toBool());
        EXPECT_EQ(r.value(N::kBackupResultTaskID).toLongLong(), 3);
        EXPECT_EQ(r.value(N::kBackupResultErrorCode).toUInt(), quint32(code));
        EXPECT_FALSE(QFileInfo::exists(f.backupDir()));
    };
    f.setState(false, true);
    expectRefused(E::kNoDevice);
    // A device that is attached but not trusted is answered with the same code as one that is not
    // there.
    f.setState(true, false);
    expectRefused(E::kNoDevice);
    // Attached and trusted again, so that encryption is the only reason left to refuse the next
    // run.
    f.setState(true, true);
    f.setDeviceField("BackupEncrypted", true);
    expectRefused(E::kBackupEncrypted);
    // No backup yet: nothing to restore.
    const QVariantMap r = f.restore();
    EXPECT_FALSE(r.value(N::kRestoreResultSuccess).toBool());
    // This restore also shows that the refused runs above did not count as a last backup.
    EXPECT_EQ(r.value(N::kRestoreResultErrorCode).toLongLong(), E::kNoBackup);
}

// After an erase the device is away until it has restarted: a backup of it
// then is refused, by this device object as absent, by another one on the
// same folder as busy.
TEST(DeviceBackup, IsRefusedWhileTheDeviceRestartsAfterAnErase) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    f.setDeviceField("RestartMilliseconds", 600000);  // ends only with the device object
    // A second device object on the same folder, with a recorder of its own, because each recorder
    // hears the results of the object it was made for.
    QNSimulatedDevice other(f.root());
    TaskRecorder otherRecorder(&other);
    f.sim->doErase();
    ASSERT_TRUE(f.sim->isRestarting());

    const QVariantMap own = f.backup(11);
    EXPECT_FALSE(own.value(N::kBackupResultSuccess).toBool());
    EXPECT_EQ(own.value(N::kBackupResultTaskID).toLongLong(), 11);
    EXPECT_EQ(own.value(N::kBackupResultErrorCode).toUInt(), quint32(E::kNoDevice));
    other.backup(f.out.path(), 12);
    const auto second = otherRecorder.waitForResult(N::kBackupResult);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(N::kBackupResultTaskID).toLongLong(), 12);
    EXPECT_EQ(second->value(N::kBackupResultErrorCode).toUInt(), quint32(E::kBusy));
    // An erase has no result notification to carry a code, so its refusal is an exception.
    EXPECT_THROW(other.doErase(), QNPelmaraException);
    EXPECT_FALSE(QFileInfo::exists(f.backupDir()));

    f.recorder.reset();
    f.sim.reset();  // its restart ends with it
    // The same object that was told busy before now succeeds, so the block belonged to the running
    // restart and ended with the object that ran it.
    other.backup(f.out.path(), 13);
    const auto third = otherRecorder.waitForResult(N::kBackupResult);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->value(N::kBackupResultSuccess).toBool());
}

TEST(DeviceBackup, IsACopyOfItsOwnAndFailsCleanlyWhereItCannotBeWritten) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(f.backup().value(N::kBackupResultSuccess).toBool());
    // Independent of the device: a change there leaves the stored file alone.
    const QString stored = storedOf(f.backupDir(), "HomeDomain", "Library/SMS/sms.db");
    // The file is truncated and rewritten in place. If the backup had linked the file instead of
    // copying it, the stored one would now show the new text.
    ASSERT_TRUE(writeFile(f.domainFile("HomeDomain", "Library/SMS/sms.db"), "changed on the device"));
    EXPECT_EQ(readAll(stored), QByteArray(100, 's'));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(stored).constData(), &st), 0);
    // A link count of 1 confirms the same from the other side: no other name, on the device or
    // elsewhere, shares this inode.
    EXPECT_EQ(st.st_nlink, 1u);

    // A folder that is a file cannot take a backup.
    QTemporaryDir other;
    ASSERT_TRUE(writeFile(other.filePath("file"), "x"));
    // The target is an existing plain file, so no folder can be made inside it. Besides the error
    // code, its single byte must survive the attempt.
    f.sim->backup(other.filePath("file"), 9);
    const auto r = f.recorder->waitForResult(N::kBackupResult);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->value(N::kBackupResultSuccess).toBool());
    EXPECT_EQ(r->value(N::kBackupResultErrorCode).toUInt(), quint32(E::kWriteFailed));
    EXPECT_EQ(readAll(other.filePath("file")), QByteArray("x"));
    // A later restore without a folder must still find the good backup, so the failed run may not
    // replace the remembered path.
    EXPECT_EQ(f.sim->lastBackupFolder(), f.backupDir()) << "a failed backup is not the last one";
}

// The device's identifier names the backup folder: it never leads elsewhere.
TEST(DeviceBackup, HostileDeviceIdentifiersStayInsideTheBackupFolder) {
    for (const QString& name : hostileNames()) {
        SCOPED_TRACE(name.toStdString());
        // A new device per name, so that a backup left by one name cannot be taken for the work of
        // the next.
        BackupFixture f;
        ASSERT_TRUE(f.valid());
        f.setDeviceField("UniqueDeviceID", name);
        QTemporaryDir parent;
        // The output folder sits one level down in a parent that holds nothing else. A name that
        // climbs, such as ../x, would leave its trace beside it, where the listing below sees it.
        const QString folder = parent.filePath("backups");
        ASSERT_TRUE(QDir().mkpath(folder));
        f.sim->backup(folder, 1);
        const auto r = f.recorder->waitForResult(N::kBackupResult);
        ASSERT_TRUE(r);
        // Only the backup folder itself is in the parent, and at most the one backup in it.
        EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"backups"});
        const QStringList made = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // Either outcome is allowed for a hostile name. A success must have made exactly one
        // folder called exactly that, not a cleaned-up variant, and a failure must have left
        // nothing, hidden entries included.
        if (r->value(N::kBackupResultSuccess).toBool()) {
            EXPECT_EQ(made, QStringList{name});
            EXPECT_EQ(r->value(N::kBackupResultPath).toString(), folder + "/" + name);
        } else {
            EXPECT_TRUE(made.isEmpty());
        }
    }
}

// ---- restore ----------------------------------------------------------------------------------

TEST(DeviceRestore, BringsTheBackupBackWithoutWhatItDidNotHoldAndRestarts) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(f.backup().value(N::kBackupResultSuccess).toBool());
    DeviceEventRecorder events(f.sim.get());
    f.sim->applicationDidFinishLaunching();
    // Starting up posts two events. They are awaited before the list is cleared, or a late one
    // would be counted among the three that the restart posts.
    ASSERT_TRUE(events.waitForCount(2));
    events.clear();

    // After the backup: a message database edited in the backup, a new file
    // on the device, a photo removed from the device.
    const QByteArray edited(60, 'e');
    ASSERT_TRUE(writeFile(storedOf(f.backupDir(), "HomeDomain", "Library/SMS/sms.db"), edited));
    // A restore checks the stored size against the record, so an edited file needs a matching
    // record as well. Changing the content alone would make this a damaged backup.
    ASSERT_TRUE(execOn(f.backupDir(), "UPDATE Files SET file = ?1 WHERE fileID = ?2",
                       {L::encodeFileRecord([] {
                            // Size and mode are set to fit the edited file. The time keeps its
                            // default, as the test does not look at the time of this file.
                            L::FileRecord r;
                            r.relativePath = "Library/SMS/sms.db";
                            r.size = 60;
                            r.mode = 0100644;
                            return r;
                        }()),
                        L::fileID("HomeDomain", "Library/SMS/sms.db")}));
    f.addDomainFile("HomeDomain", "Library/new.txt", QByteArray(500, 'x'));
    // Removed directly from the folder, which does not touch the free space kept in the device
    // description. The figure read next thus still stems from before the changes.
    ASSERT_TRUE(QFile::remove(f.root() + "/afc/DCIM/100APPLE/IMG_0002.MOV"));
    const qint64 availableBefore = f.available();

    const QVariantMap r = f.restore(12);
    ASSERT_TRUE(r.value(N::kRestoreResultSuccess).toBool()) << r.value(N::kRestoreResultErrorCode).toLongLong();
    EXPECT_FALSE(r.contains(N::kRestoreResultErrorCode));
    // The restart after a successful restore posts three events, and their order is checked as
    // well as their number.
    ASSERT_TRUE(events.waitForCount(3));
    EXPECT_EQ(events.events(), (QStringList{"dddd", "dwcg", "ddcd"}));
    ASSERT_TRUE(f.waitUntilIdle());

    EXPECT_EQ(readAll(f.domainFile("HomeDomain", "Library/SMS/sms.db")), edited);
    EXPECT_FALSE(QFileInfo::exists(f.domainFile("HomeDomain", "Library/Caches/com.apple.mobilesafari/Cache.db")));
    EXPECT_EQ(readAll(f.domainFile("MediaDomain", "Library/SMS/Attachments/0a/10/IMG_1.jpg")), QByteArray(70, 'i'));
    EXPECT_EQ(readAll(f.domainFile("AppDomain-com.example.alpha", "Documents/notes.txt")), QByteArray(30, 'n'));
    EXPECT_EQ(readAll(f.domainFile("AppDomainGroup-group.example.shared", "shared.db")), QByteArray(40, 'g'));
    EXPECT_FALSE(QFileInfo::exists(f.domainFile("AppDomain-com.example.alpha", "Library/Caches")));
    EXPECT_FALSE(QFileInfo::exists(f.domainFile("AppDomain-com.example.alpha", "tmp")));
    EXPECT_FALSE(QFileInfo::exists(f.domainFile("HomeDomain", "Library/new.txt")));
    EXPECT_EQ(readAll(f.root() + "/afc/DCIM/100APPLE/IMG_0002.MOV"), QByteArray(3000, 'm'));
    // The restored photo must carry the time it had when it was backed up, not the time of the
    // restore.
    EXPECT_EQ(QFileInfo(f.root() + "/afc/DCIM/100APPLE/IMG_0001.JPG").lastModified().toUTC(),
              QDateTime(QDate(2019, 5, 4), QTime(10, 0), QTimeZone::utc()));
    EXPECT_EQ(readAll(f.root() + "/afc/PhotoData/Photos.sqlite"), QByteArray(200, 'q'));
    // The rest of the media file system is not part of it.
    EXPECT_EQ(readAll(f.root() + "/afc/Downloads/a.partial"), QByteArray(10, 'a'));
    // New data is put together in this folder before it takes the place of the old. It must be
    // gone afterwards, or it would count as leftover data on the device.
    EXPECT_FALSE(QFileInfo::exists(f.root() + "/.restore-staging"));

    // Caches (4010 B of the app's, 50 B of the browser's) and the new file
    // (500 B) are gone, the edit saved 40 B, the photo came back (3000 B).
    EXPECT_EQ(f.available(), availableBefore + 4010 + 50 + 500 + 40 - 3000);
    // The app is charged only for what its own domain lost: 4000 bytes of cache and 10 of
    // temporary data, so 10000 becomes 5990. The browser's cache belongs to another domain and
    // does not count here.
    EXPECT_EQ(f.appDynamicUsage("com.example.alpha"), 10000 - 4010);

    // Progress rises to 100 before the result.
    int last = -1;
    for (const auto& p : f.recorder->posts())
        if (p.name == N::kRestoreProgress) {
            EXPECT_GT(p.info.value(N::kRestoreProgressPercent).toInt(), last);
            last = p.info.value(N::kRestoreProgressPercent).toInt();
        }
    EXPECT_EQ(last, 100);
}

// Backups that must be refused, each before anything of the device changes.
TEST(DeviceRestore, RefusesADamagedBackupAndLeavesTheDeviceUntouched) {
    // One good backup is made once and then copied for each case, so a case damages its own copy
    // and cannot affect the next.
    BackupFixture base;
    ASSERT_TRUE(base.valid());
    ASSERT_TRUE(base.backup().value(N::kBackupResultSuccess).toBool());
    const QString sms = L::fileID("HomeDomain", "Library/SMS/sms.db");
    QTemporaryDir outside;
    // Exactly as long as the sms.db it will stand in for. The size check would therefore accept a
    // link to it, and only a check for the link itself can refuse it.
    ASSERT_TRUE(writeFile(outside.filePath("secret"), QByteArray(100, 'S')));

    const struct {
        const char* name;
        int code;
        std::function<bool(const QString&)> damage;
    } cases[] = {
        {"fileID not hex", E::kInvalidBackup,
         [&](const QString& d) { return execOn(d, "UPDATE Files SET fileID = 'not-a-file-id' WHERE fileID = ?1", {sms}); }},
        {"fileID in capitals", E::kInvalidBackup,
         [&](const QString& d) { return execOn(d, "UPDATE Files SET fileID = ?1 WHERE fileID = ?2", {sms.toUpper(), sms}); }},
        {"fileID of another path", E::kInvalidBackup,
         [&](const QString& d) {
             // The row keeps its id while the path changes, so the id no longer belongs to the
             // name beside it, though each looks valid alone.
             return execOn(d, "UPDATE Files SET relativePath = 'Library/SMS/other.db' WHERE fileID = ?1", {sms});
         }},
        {"stored file missing", E::kInvalidBackup,
         [&](const QString& d) { return QFile::remove(d + "/" + L::storedFilePath(sms)); }},
        {"stored file longer than recorded", E::kInvalidBackup,
         [&](const QString& d) { return writeFile(d + "/" + L::storedFilePath(sms), QByteArray(101, 's')); }},
        {"stored file is a link out of the backup", E::kInvalidBackup,
         [&](const QString& d) {
             const QByteArray stored = QFile::encodeName(d + "/" + L::storedFilePath(sms));
             // The stored file goes first, because symlink() fails when something already has that
             // name.
             return QFile::remove(stored) &&
                    ::symlink(QFile::encodeName(outside.filePath("secret")).constData(), stored.constData()) == 0;
         }},
        {"record that is no file record", E::kInvalidBackup,
         [&](const QString& d) { return execOn(d, "UPDATE Files SET file = ?1 WHERE fileID = ?2", {QByteArray("junk"), sms}); }},
        {"unknown flags", E::kInvalidBackup,
         [&](const QString& d) { return execOn(d, "UPDATE Files SET flags = 8 WHERE fileID = ?1", {sms}); }},
        {"camera roll outside its media folders", E::kInvalidBackup,
         [&](const QString& d) { return addBackupFile(d, "CameraRollDomain", "Media/Other/x.jpg", "xxxx"); }},
        {"no Files table", E::kInvalidBackup, [&](const QString& d) { return execOn(d, "DROP TABLE Files"); }},
        {"Manifest.db no database", E::kInvalidBackup,
         [&](const QString& d) { return writeFile(d + "/Manifest.db", QByteArray(4096, 'z')); }},
        {"snapshot unfinished", E::kUnfinishedBackup,
         [&](const QString& d) {
             // Only one key of the status is changed and the rest is written back, so the state is
             // the sole reason for the refusal. The encrypted case does the same with
             // Manifest.plist.
             QVariantMap s = platform::plist::fromFile(d + "/Status.plist").toMap();
             s.insert("SnapshotState", "uploading");
             return platform::plist::toFile(s, d + "/Status.plist", platform::plist::Format::Binary);
         }},
        {"name that is not UTF-8", E::kInvalidBackup,
         [&](const QString& d) {
             // Its fileID made from the decoded name, so only the bytes give it away.
             const QString decoded = QString::fromUtf8("Library/SMS/a\xff.db");
             L::FileRecord record;
             record.relativePath = decoded;
             record.size = 4;
             record.mode = 0100644;
             // The byte 0xff is not valid UTF-8 and decodes to a replacement character. The id,
             // the stored file and the record are all made from that decoded name, so they agree
             // with each other.
             const QString id = L::fileID("HomeDomain", decoded);
             // The path is bound as a blob and cast, because a cast from blob to text in SQLite
             // keeps the bytes as they are. Bound as a string it would have been stored as valid
             // UTF-8, and the case would test nothing.
             return writeFile(d + "/" + L::storedFilePath(id), "xxxx") &&
                    execOn(d, "INSERT INTO Files (fileID, domain, relativePath, flags, file) "
                              "VALUES (?1, 'HomeDomain', CAST(?2 AS TEXT), 1, ?3)",
                           {id, QByteArray("Library/SMS/a\xff.db"), L::encodeFileRecord(record)});
         }},
        {"no status", E::kUnfinishedBackup, [&](const QString& d) { return QFile::remove(d + "/Status.plist"); }},
        {"encrypted backup", E::kEncryptedBackup,
         [&](const QString& d) {
             QVariantMap m = platform::plist::fromFile(d + "/Manifest.plist").toMap();
             m.insert("IsEncrypted", true);
             return platform::plist::toFile(m, d + "/Manifest.plist", platform::plist::Format::Binary);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A device that is not the one the backup was made from, but set up in the same way. Its
        // start-up events are waited out before the snapshot, so that what follows is due to the
        // restore alone.
        BackupFixture f;
        ASSERT_TRUE(f.valid());
        QTemporaryDir copies;
        const QString dir = copies.filePath("backup");
        ASSERT_TRUE(copyTree(base.backupDir(), dir));
        ASSERT_TRUE(c.damage(dir));
        DeviceEventRecorder events(f.sim.get());
        f.sim->applicationDidFinishLaunching();
        ASSERT_TRUE(events.waitForCount(2));
        events.clear();
        const auto before = snapshotTree(f.root());

        const QVariantMap r = f.restoreFrom(dir);
        EXPECT_FALSE(r.value(N::kRestoreResultSuccess).toBool());
        EXPECT_EQ(r.value(N::kRestoreResultErrorCode).toLongLong(), c.code);
        ASSERT_TRUE(f.waitUntilIdle());
        EXPECT_EQ(snapshotTree(f.root()), before);
        // A restart would mean that the device had been treated as restored.
        EXPECT_TRUE(events.events().isEmpty()) << "no restart";
        // The file the link pointed to must not be changed either, whichever case has just run.
        EXPECT_EQ(readAll(outside.filePath("secret")), QByteArray(100, 'S'));
    }
}

// Whatever of the device's data a backup cannot hold fails it, with a code
// that says why; an earlier backup stays as it was.
TEST(DeviceBackup, FailsWhenItCannotHoldEveryFileAndFolder) {
    // The name is appended as raw bytes after the folder has been encoded. Passing it through
    // QString would replace bytes such as 0xff, and the file would get an ordinary name.
    const auto rawPath = [](BackupFixture& f, const char* name) {
        return QFile::encodeName(f.domainFile("HomeDomain", "Library")) + "/" + name;
    };
    // A chain of folders of 250-byte names below HomeDomain, `total` bytes in all.
    const auto makeLongPath = [](BackupFixture& f, qsizetype total) {
        const QByteArray top = QFile::encodeName(f.domainFile("HomeDomain", "Library"));
        // The chain is built relative to an open folder, because a full path beyond PATH_MAX is
        // refused by the system in a single call, while one name at a time is not.
        int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        qsizetype length = top.size();
        // Names take at most 250 bytes, and the last folder is shortened to leave room for the
        // file. With 1000 bytes to go, folders of 250, 250 and 250 leave 247; one of 146 and its
        // slash then leave 100 for the file name. The file name ends up with 100 to 200 bytes,
        // within the usual limit for one name.
        while (fd >= 0 && total - length - 1 > 200) {
            const QByteArray name(std::min<qsizetype>(250, total - length - 2 - 100), 'd');
            ::mkdirat(fd, name.constData(), 0700);
            // The next folder is opened through the current one, so the current one can be closed
            // only afterwards. If this fails, the descriptor becomes -1, which ends the loop and
            // makes the function return false.
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            length += 1 + name.size();
        }
        // Takes up exactly the bytes that are left, so the whole path has the requested length to
        // the byte.
        const QByteArray file(total - length - 1, 'f');
        const int out = fd >= 0 ? ::openat(fd, file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600) : -1;
        if (out >= 0)
            ::close(out);
        if (fd >= 0)
            ::close(fd);
        return out >= 0;
    };
    const struct {
        const char* name;
        int code;
        std::function<bool(BackupFixture&)> prepare;
    } cases[] = {
        {"file that cannot be opened when it is copied", E::kUnreadableData,
         [&](BackupFixture& f) {
             // Walked as a file, then a socket stands there, which no one can open.
             f.onStep = [&f, done = false]() mutable {
                 // Only the first step swaps the file. By then the walk has already listed it as a
                 // regular file; without the flag each later step would do the swap again.
                 if (done)
                     return;
                 done = true;
                 const QString sms = f.domainFile("HomeDomain", "Library/SMS/sms.db");
                 QFile::remove(sms);
                 const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                 sockaddr_un addr{};
                 addr.sun_family = AF_UNIX;
                 const QByteArray path = QFile::encodeName(sms);
                 // The path is copied only when it fits with a closing zero, which the zeroed
                 // structure supplies. Binding a local socket creates a file of type socket at
                 // that path, and open() fails on such a file even for its owner.
                 if (path.size() < qsizetype(sizeof addr.sun_path))
                     std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
                 ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                 ::close(s);
             };
             return true;
         }},
        {"name that is not UTF-8", E::kUnreadableData,
         [&](BackupFixture& f) {
             const int fd = ::open(rawPath(f, "odd\xff.plist").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             return fd >= 0 && ::close(fd) == 0;
         }},
        {"two names one stand-in would make alike", E::kUnreadableData,
         [&](BackupFixture& f) {
             // Both names turn into the same text once their invalid byte is replaced, so they
             // would share one fileID and one of the files would be lost without notice. The
             // backup has to fail instead.
             for (const char* name : {"a\xfe", "a\xff"}) {
                 const int fd = ::open(rawPath(f, name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                 if (fd < 0 || ::close(fd) != 0)
                     return false;
             }
             return true;
         }},
        // Fits on the device, not where its restore stages it.
        {"path too long for its restore", E::kPathTooLong, [&](BackupFixture& f) { return makeLongPath(f, PATH_MAX - 8); }},
        {"path longer than the system takes", E::kPathTooLong,
         [&](BackupFixture& f) { return makeLongPath(f, PATH_MAX + 600); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackupFixture f;
        ASSERT_TRUE(f.valid());
        ASSERT_TRUE(f.backup().value(N::kBackupResultSuccess).toBool());
        // An earlier good backup is in place before the failing run, so that the test can tell
        // whether the new one replaced or altered it.
        const auto earlier = snapshotTree(f.backupDir());
        ASSERT_TRUE(c.prepare(f));
        const QVariantMap r = f.backup(5);
        // Cleared before anything else is checked, so that the last backup of this case runs
        // without the hook.
        f.onStep = nullptr;
        EXPECT_FALSE(r.value(N::kBackupResultSuccess).toBool());
        EXPECT_EQ(r.value(N::kBackupResultErrorCode).toUInt(), quint32(c.code));
        EXPECT_EQ(snapshotTree(f.backupDir()), earlier);
        EXPECT_EQ(QDir(f.out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{kUdid});
        // Without a file it could not hold, the device backs up again.
        ASSERT_TRUE(platform::path::removeTreeConfined(f.root(), f.domainFile("HomeDomain", "Library")));
        // The whole Library folder was removed with what the case had put there, and an empty one
        // takes its place. The success that follows shows that the earlier failure left no lock or
        // state behind.
        ASSERT_TRUE(QDir().mkpath(f.domainFile("HomeDomain", "Library/SMS")));
        EXPECT_TRUE(f.backup(6).value(N::kBackupResultSuccess).toBool());
    }
}

// A Manifest.db whose Files table is a view over an endless query: the
// restore's check of it ends by Stop, by the device going away or by its work
// budget, leaves the device as it was and lets the next run in.
TEST(DeviceRestore, AnEndlessManifestQueryEndsByStopUnplugOrBudget) {
    BackupFixture base;
    ASSERT_TRUE(base.valid());
    ASSERT_TRUE(base.backup().value(N::kBackupResultSuccess).toBool());
    const struct {
        const char* name;
        int code;
        std::function<void(BackupFixture&)> action;
        // How much work a manifest query may do. The first two cases keep the default, so that
        // Stop or the unplugging ends the query. The third lowers it and does nothing, so that the
        // budget is what ends it.
        qint64 budget;
    } cases[] = {
        {"stop", E::kCancelled, [](BackupFixture& f) { EXPECT_TRUE(f.sim->cancelBackupRestore()); },
         QNSqliteDatabase::defaultWorkBudget()},
        {"unplug", E::kDeviceLost, [](BackupFixture& f) { f.setState(false, true); }, QNSqliteDatabase::defaultWorkBudget()},
        {"budget", E::kInvalidBackup, [](BackupFixture&) {}, 20'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackupFixture f;
        ASSERT_TRUE(f.valid());
        QTemporaryDir copies;
        const QString dir = copies.filePath("backup");
        ASSERT_TRUE(copyTree(base.backupDir(), dir));
        ASSERT_TRUE(makeTableEndless(dir + "/Manifest.db", "Files"));
        // Writes the state before the snapshot, because the same call is made again after the run.
        // Both snapshots then hold the same state, even where the case has unplugged the device.
        f.setState(true, true);
        const auto before = snapshotTree(f.root());
        ScopedWorkBudget budget(c.budget);
        // The action comes from a second thread, as this one blocks in restoreFrom(). The 300 ms
        // are there to let the endless query get under way first.
        std::thread act([&] {
            std::this_thread::sleep_for(300ms);
            c.action(f);
        });
        const QVariantMap r = f.restoreFrom(dir);
        // The thread uses the fixture and the case, so it has to end before either is touched
        // again or goes out of scope.
        act.join();
        EXPECT_FALSE(r.value(N::kRestoreResultSuccess).toBool());
        EXPECT_EQ(r.value(N::kRestoreResultErrorCode).toLongLong(), c.code);
        f.setState(true, true);
        ASSERT_TRUE(f.waitUntilIdle());
        EXPECT_EQ(snapshotTree(f.root()), before);
        EXPECT_TRUE(f.backup().value(N::kBackupResultSuccess).toBool()) << "the task lock is free again";
    }
}

// A name from the backup either lands inside its domain or refuses the restore.
TEST(DeviceRestore, HostileNamesNeverLeaveTheirDomain) {
    BackupFixture base;
    ASSERT_TRUE(base.valid());
    ASSERT_TRUE(base.backup().value(N::kBackupResultSuccess).toBool());
    const QStringList names = hostileNames();
    // Guards against an empty or shortened list, with which the loops below would pass without
    // testing much.
    ASSERT_GT(names.size(), 20);
    QStringList accepted;
    for (const QString& name : names) {
        // Each name is tried twice: as a path inside HomeDomain, and as the domain itself with the
        // plain path Library/x.
        for (const bool asDomain : {false, true}) {
            SCOPED_TRACE((asDomain ? "domain " : "path ") + name.toStdString());
            BackupFixture f;
            ASSERT_TRUE(f.valid());
            QTemporaryDir copies;
            const QString dir = copies.filePath("backup");
            ASSERT_TRUE(copyTree(base.backupDir(), dir));
            const QString domain = asDomain ? name : QStringLiteral("HomeDomain");
            const QString rel = asDomain ? QStringLiteral("Library/x") : name;
            ASSERT_TRUE(addBackupFile(dir, domain, rel, "evil"));
            const auto before = snapshotTree(f.root());
            // Covers the folder around the backup copy as well, so a file written beside the
            // backup would show up.
            const auto parentBefore = snapshotTree(copies.path());

            const QVariantMap r = f.restoreFrom(dir);
            ASSERT_TRUE(f.waitUntilIdle());
            EXPECT_EQ(snapshotTree(copies.path()), parentBefore);
            const auto after = snapshotTree(f.root());
            // A refusal must carry the code for an invalid backup and leave the device as it was.
            // There is nothing more to check for that name.
            if (!r.value(N::kRestoreResultSuccess).toBool()) {
                EXPECT_EQ(r.value(N::kRestoreResultErrorCode).toLongLong(), E::kInvalidBackup);
                EXPECT_EQ(after, before);
                continue;
            }
            // Only names tried as paths are collected, because the lists at the end speak of
            // paths.
            if (!asDomain)
                accepted.append(name);
            // Accepted: it is a plain name, and the file is exactly where it belongs.
            const QString expected = "domains/" + domain + "/" + rel;
            EXPECT_EQ(readAll(f.root() + "/" + expected), QByteArray("evil"));
            for (auto it = after.begin(); it != after.end(); ++it) {
                // These are the parts a restore may change: the domains, the camera roll folders
                // and the device description. For all other entries found afterwards the old value
                // must match, and an entry that was not there before is compared with a default
                // value.
                const bool restoredPart = it.key().startsWith("domains") || it.key().startsWith("afc/DCIM") ||
                                          it.key().startsWith("afc/PhotoData") || it.key() == "device.json";
                if (!restoredPart) {
                    EXPECT_EQ(before.value(it.key()), it.value()) << it.key().toStdString();
                }
            }
        }
    }
    // Plain names are names like any other; anything that climbs or is empty is refused.
    EXPECT_TRUE(accepted.contains("CON"));
    EXPECT_TRUE(accepted.contains("$(touch pwned)"));
    // Names that would rise out of the domain or name no file at all. The last one starts with a
    // real file name, so looking at the first component is not enough to refuse it.
    for (const char* refused : {"", ".", "..", "../x", "/etc/passwd", "a/../../b", "x/..", "IMG_0001.JPG/../../x"})
        EXPECT_FALSE(accepted.contains(QString::fromUtf8(refused))) << refused;
}

// A restore whose process ends half-way (a crash) never leaves the device
// with part of the backup and part of its old data: stopped while staging,
// the next opening of the folder finds the old data whole; stopped anywhere
// in the commit, it finds the whole backup, as a finished restore leaves it.
TEST(DeviceRestore, AProcessEndingHalfWayLeavesTheOldDataOrTheWholeBackup) {
    // kind and at tell the child where to stop, and committed says which of the two whole states
    // the next opening must produce. The step case ends during staging, so the old data wins; the
    // move cases end in the commit, so the backup wins.
    struct StopCase {
        const char* kind;
        int at;
        bool committed;
    };
    const StopCase cases[] = {{"step", 3, false}, {"move", 1, true}, {"move", 2, true}, {"move", 3, true},
                              {"move", 4, true},  {"move", 5, true}, {"move", 6, true}};
    for (const StopCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.at));
        BackupFixture f;
        ASSERT_TRUE(f.valid());
        ASSERT_TRUE(f.backup(1).value(N::kBackupResultSuccess).toBool());
        // Every folder a restore replaces differs from the backup.
        f.addDomainFile("HomeDomain", "Library/new.txt", "made after the backup");
        ASSERT_TRUE(QFile::remove(f.root() + "/afc/DCIM/100APPLE/IMG_0001.JPG"));
        ASSERT_TRUE(writeFile(f.root() + "/afc/PhotoData/Photos.sqlite", "changed after the backup"));
        const auto before = snapshotTree(f.root());

        // What a restore that runs to its end makes of the same device.
        QTemporaryDir reference;
        // The reference starts from a copy of the changed device, so its result also covers the
        // parts a restore leaves alone and can be compared as a whole tree.
        ASSERT_TRUE(copyTree(f.root(), reference.path()));
        {
            // The inner block destroys the reference device before its folder is read, and the
            // wait below makes sure that its restart has ended.
            QNSimulatedDevice device(reference.path());
            TaskRecorder recorder(&device);
            device.restoreFromFolder(f.backupDir(), 1);
            const auto r = recorder.waitForResult(N::kRestoreResult);
            ASSERT_TRUE(r && r->value(N::kRestoreResultSuccess).toBool());
            for (int i = 0; i < 1000 && device.isBackupOrRestoreRunning(); ++i)
                std::this_thread::sleep_for(10ms);
            ASSERT_FALSE(device.isBackupOrRestoreRunning());
        }
        const auto restored = snapshotTree(reference.path());
        // If a restore changed nothing, the two expected states would be the same and the test
        // could not tell them apart.
        ASSERT_NE(restored, before);

        ChildProcess child;
        ASSERT_TRUE(child.start(RESTORE_STOP_CHILD, {QFile::encodeName(f.root()).toStdString(),
                                                     QFile::encodeName(f.backupDir()).toStdString(), c.kind,
                                                     std::to_string(c.at)},
                                {}, ChildProcess::kInherit));
        ASSERT_TRUE(child.waitForFinished(60s));
        // The child ends with 3 when it stops at the requested point. Another code means it failed
        // or got past that point, and the comparisons below would then say nothing about a
        // half-finished restore.
        ASSERT_EQ(child.exitCode(), 3) << "the child did not stop where asked";
        const auto stopped = snapshotTree(f.root());
        // The folder now matches neither whole state, which proves that the process really ended
        // in between and that the repair is still to come.
        EXPECT_NE(stopped, before);
        EXPECT_NE(stopped, restored);

        // Constructing the device object is what repairs the folder: it drops the staged data or
        // completes the commit. No other call is made before the tree is compared.
        const QNSimulatedDevice reopened(f.root());
        EXPECT_EQ(snapshotTree(f.root()), c.committed ? restored : before);
        // A later restore finds nothing in its way.
        EXPECT_TRUE(f.restore().value(N::kRestoreResultSuccess).toBool());
        // The result arrives before the restart has ended, and the tree is final only after that.
        ASSERT_TRUE(f.waitUntilIdle());
        EXPECT_EQ(snapshotTree(f.root()), restored);
    }
}

// ---- cancellation and device loss ----------------------------------------------------------------

TEST(DeviceBackupCancel, BackupCancelledHalfWayRemovesItsPartAndKeepsTheEarlierBackup) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(f.backup(1).value(N::kBackupResultSuccess).toBool());
    const auto earlier = snapshotTree(f.backupDir());
    const auto deviceBefore = snapshotTree(f.root());
    std::atomic<bool> answered{false};
    // A plain counter is enough, as it is touched by the hook alone. The answer is read by the
    // test as well and is therefore atomic.
    int steps = 0;
    f.onStep = [&] {
        // Cancels from inside the run at its sixth step, when part of the work is done. An
        // equality test makes sure that the request is sent once only.
        if (++steps == 6)
            answered = f.sim->cancelBackupRestore();
    };
    const QVariantMap r = f.backup(2);
    f.onStep = {};
    EXPECT_TRUE(answered.load());
    EXPECT_FALSE(r.value(N::kBackupResultSuccess).toBool());
    EXPECT_EQ(r.value(N::kBackupResultTaskID).toLongLong(), 2);
    EXPECT_EQ(r.value(N::kBackupResultErrorCode).toUInt(), quint32(E::kCancelled));
    EXPECT_EQ(snapshotTree(f.backupDir()), earlier);
    // The unfinished part must be gone from the output folder, not just renamed or hidden, as the
    // listing includes hidden entries.
    EXPECT_EQ(QDir(f.out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{kUdid});
    EXPECT_EQ(snapshotTree(f.root()), deviceBefore);
    EXPECT_FALSE(f.sim->cancelBackupRestore()) << "nothing runs any more";
}

TEST(DeviceBackupCancel, RestoreCancelledHalfWayLeavesTheDeviceWhole) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(f.backup().value(N::kBackupResultSuccess).toBool());
    // A file the backup does not hold. It must survive the cancelled restore and vanish in the one
    // that succeeds, so it tells the two outcomes apart.
    f.addDomainFile("HomeDomain", "Library/new.txt", "kept");
    DeviceEventRecorder events(f.sim.get());
    f.sim->applicationDidFinishLaunching();
    ASSERT_TRUE(events.waitForCount(2));
    events.clear();
    const auto before = snapshotTree(f.root());
    std::atomic<bool> answered{false};
    int steps = 0;
    f.onStep = [&] {
        if (++steps == 5)
            answered = f.sim->cancelBackupRestore();
    };
    const QVariantMap r = f.restore();
    f.onStep = {};
    EXPECT_TRUE(answered.load());
    EXPECT_FALSE(r.value(N::kRestoreResultSuccess).toBool());
    EXPECT_EQ(r.value(N::kRestoreResultErrorCode).toLongLong(), E::kCancelled);
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_EQ(snapshotTree(f.root()), before);
    EXPECT_TRUE(events.events().isEmpty());
    // The same backup restores afterwards.
    EXPECT_TRUE(f.restore().value(N::kRestoreResultSuccess).toBool());
    // The cancelled run posted no events, so these three all belong to the second restore.
    ASSERT_TRUE(events.waitForCount(3));  // its restart is over
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_FALSE(QFileInfo::exists(f.domainFile("HomeDomain", "Library/new.txt")));
}

TEST(DeviceBackupCancel, DeviceLostDuringBackupOrRestoreLosesNoData) {
    for (const bool duringRestore : {false, true}) {
        SCOPED_TRACE(duringRestore ? "restore" : "backup");
        BackupFixture f;
        ASSERT_TRUE(f.valid());
        ASSERT_TRUE(f.backup(1).value(N::kBackupResultSuccess).toBool());
        const auto backupBefore = snapshotTree(f.backupDir());
        f.addDomainFile("HomeDomain", "Library/new.txt", "kept");
        const auto deviceBefore = snapshotTree(f.root());
        int steps = 0;
        f.onStep = [&] {
            // The device disappears on the fifth step, from within the run, so the loss falls at
            // the same point each time.
            if (++steps == 5)
                f.setState(false, true);  // unplugged half-way
        };
        if (duringRestore) {
            const QVariantMap r = f.restore();
            EXPECT_FALSE(r.value(N::kRestoreResultSuccess).toBool());
            EXPECT_EQ(r.value(N::kRestoreResultErrorCode).toLongLong(), E::kDeviceLost);
        } else {
            const QVariantMap r = f.backup(2);
            EXPECT_FALSE(r.value(N::kBackupResultSuccess).toBool());
            EXPECT_EQ(r.value(N::kBackupResultErrorCode).toUInt(), quint32(E::kDeviceLost));
        }
        f.onStep = {};
        ASSERT_TRUE(f.waitUntilIdle());
        f.setState(true, true);
        auto deviceAfter = snapshotTree(f.root());
        // The unplugging and the reconnecting write state.json themselves, so it may differ for
        // reasons that have nothing to do with lost data. It is taken out on both sides before the
        // trees are compared.
        deviceAfter.remove("state.json");
        auto expected = deviceBefore;
        expected.remove("state.json");
        EXPECT_EQ(deviceAfter, expected);
        EXPECT_EQ(snapshotTree(f.backupDir()), backupBefore);
        EXPECT_EQ(QDir(f.out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{kUdid});
    }
}

TEST(DeviceBackupCancel, OneBackupOrRestoreAtATimeTheSecondIsRefused) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(f.backup(1).value(N::kBackupResultSuccess).toBool());
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    std::atomic<bool> waiting{false};
    // Holds the run at its first step until the test opens the gate. Later steps find release
    // already true and pass at once, so the run then finishes normally.
    f.onStep = [&] {
        std::unique_lock lock(gate);
        waiting = true;
        opened.wait(lock, [&] { return release; });
    };
    f.sim->backup(f.out.path(), 2);
    // Goes on only when the run is really held in the hook. Without this wait the second request
    // might come first and be the one that is admitted.
    while (!waiting.load())
        std::this_thread::sleep_for(1ms);

    f.sim->backup(f.out.path(), 3);
    // The first run is still held, so the result that arrives now must be the refusal of task 3.
    // The id is checked to prove it.
    const auto second = f.recorder->waitForResult(N::kBackupResult);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(N::kBackupResultTaskID).toLongLong(), 3);
    EXPECT_EQ(second->value(N::kBackupResultErrorCode).toUInt(), quint32(E::kBusy));
    f.sim->restoreWithTaskID(4);
    const auto restore = f.recorder->waitForResult(N::kRestoreResult);
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->value(N::kRestoreResultErrorCode).toLongLong(), E::kBusy);
    EXPECT_THROW(f.sim->doErase(), QNPelmaraException);

    {
        // The flag is changed under the same mutex that the waiting hook holds while it tests it,
        // so the wake-up cannot fall between that test and the wait.
        std::lock_guard lock(gate);
        release = true;
    }
    opened.notify_all();
    const auto first = f.recorder->waitForResult(N::kBackupResult);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value(N::kBackupResultTaskID).toLongLong(), 2);
    EXPECT_TRUE(first->value(N::kBackupResultSuccess).toBool());
    // The hook refers to locals of this test that end before the fixture does, so it is removed
    // once the run is over.
    f.onStep = {};
}

// The guard belongs to the device folder: a second device object on it (or
// another process, such as the control command) is refused as well.
TEST(DeviceBackupCancel, OneRunPerDeviceFolderAlsoAcrossDeviceObjects) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(f.backup(1).value(N::kBackupResultSuccess).toBool());
    // It shares nothing with the fixture's object except the folder, so a refusal here shows that
    // the guard is tied to the folder and not held within one object.
    QNSimulatedDevice other(f.root());
    TaskRecorder otherRecorder(&other);
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    std::atomic<bool> waiting{false};
    f.onStep = [&] {
        std::unique_lock lock(gate);
        waiting = true;
        opened.wait(lock, [&] { return release; });
    };
    // Taken before the held backup starts and compared while it is still held. Neither that backup
    // nor the refused requests may have changed the device.
    const auto snapshotBefore = snapshotTree(f.root());
    f.sim->backup(f.out.path(), 2);
    while (!waiting.load())
        std::this_thread::sleep_for(1ms);

    other.backup(f.out.path(), 3);
    const auto backup = otherRecorder.waitForResult(N::kBackupResult);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->value(N::kBackupResultTaskID).toLongLong(), 3);
    EXPECT_EQ(backup->value(N::kBackupResultErrorCode).toUInt(), quint32(E::kBusy));
    other.restoreFromFolder(f.backupDir(), 4);
    const auto restore = otherRecorder.waitForResult(N::kRestoreResult);
    ASSERT_TRUE(restore);
    EXPECT_FALSE(restore->value(N::kRestoreResultSuccess).toBool());
    EXPECT_EQ(restore->value(N::kRestoreResultErrorCode).toLongLong(), E::kBusy);
    EXPECT_THROW(other.doErase(), QNPelmaraException);
    EXPECT_FALSE(other.isRestarting());
    // Cancelling reaches only a run that the same object started. The held backup must therefore
    // go on and succeed once the gate opens.
    EXPECT_FALSE(other.cancelBackupRestore()) << "the other object's run is not this one's";
    EXPECT_EQ(snapshotTree(f.root()), snapshotBefore);

    {
        std::lock_guard lock(gate);
        release = true;
    }
    opened.notify_all();
    const auto first = f.recorder->waitForResult(N::kBackupResult);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->value(N::kBackupResultSuccess).toBool());
    f.onStep = {};

    // Once it is over the other object runs.
    other.backup(f.out.path(), 5);
    const auto later = otherRecorder.waitForResult(N::kBackupResult);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->value(N::kBackupResultSuccess).toBool());
}

// A cancel that comes as soon as a run is admitted, before it has done
// anything, is answered YES and ends the run.
TEST(DeviceBackupCancel, ACancelRightAfterTheStartIsHonoured) {
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "backup");
        BackupFixture f;
        ASSERT_TRUE(f.valid());
        ASSERT_TRUE(f.backup(1).value(N::kBackupResultSuccess).toBool());
        f.addDomainFile("HomeDomain", "Library/new.txt", "kept");
        const auto deviceBefore = snapshotTree(f.root());
        const auto backupBefore = snapshotTree(f.backupDir());
        // Empty until the hook has run, which keeps a hook that was not called apart from a cancel
        // that was answered with false.
        std::optional<bool> answered;
        // Called while backup() or restore() below is still starting the run, so the cancel has to
        // be remembered even though no step has been taken.
        f.onAdmitted = [&] { answered = f.sim->cancelBackupRestore(); };
        if (restore) {
            const QVariantMap r = f.restore(2);
            EXPECT_FALSE(r.value(N::kRestoreResultSuccess).toBool());
            EXPECT_EQ(r.value(N::kRestoreResultErrorCode).toLongLong(), E::kCancelled);
        } else {
            const QVariantMap r = f.backup(2);
            EXPECT_FALSE(r.value(N::kBackupResultSuccess).toBool());
            EXPECT_EQ(r.value(N::kBackupResultErrorCode).toUInt(), quint32(E::kCancelled));
        }
        f.onAdmitted = {};
        ASSERT_TRUE(answered.has_value());
        EXPECT_TRUE(*answered);
        ASSERT_TRUE(f.waitUntilIdle());
        EXPECT_EQ(snapshotTree(f.root()), deviceBefore);
        EXPECT_EQ(snapshotTree(f.backupDir()), backupBefore);
        // The cancel request ended with its run, so there is nothing left that could be cancelled.
        EXPECT_FALSE(f.sim->cancelBackupRestore());
    }
}

// The scan's cancel flag belongs to the scan's reads alone.
TEST(DeviceBackupCancel, ScanCancelFlagFailsNoBackupRestoreUploadOrUninstall) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    f.sim->reset();
    f.sim->setIsCancelled(true);  // a stopped scan, not reset yet
    QStringList paths;
    // Proves that the flag is in force: a scan now fails. Without this check the successes below
    // would say nothing.
    EXPECT_FALSE(f.sim->getDeviceFilesInfo("/", paths));

    EXPECT_TRUE(f.backup().value(N::kBackupResultSuccess).toBool());
    EXPECT_TRUE(f.restore().value(N::kRestoreResultSuccess).toBool());
    ASSERT_TRUE(f.waitUntilIdle());
    QTemporaryDir local;
    ASSERT_TRUE(writeFile(local.filePath("Photos.sqlite"), "rewritten"));
    // The upload needs a sync session around it, so the start and stop are checked together with
    // the copy.
    ASSERT_TRUE(f.sim->startItunesSync());
    EXPECT_TRUE(f.sim->clickCopyLocal2RemoteFile(local.filePath("Photos.sqlite"), "/PhotoData/Photos.sqlite"));
    EXPECT_TRUE(f.sim->stopItunesSync());
    EXPECT_EQ(readAll(f.root() + "/afc/PhotoData/Photos.sqlite"), QByteArray("rewritten"));
    EXPECT_TRUE(f.sim->uninstallApp("com.example.beta"));
    // Comes last because an erase clears the device and starts a restart, after which the steps
    // above could not run.
    EXPECT_NO_THROW(f.sim->doErase());
}

// ---- encryption, locating service --------------------------------------------------------------

TEST(DeviceBackupEncryption, OnOffWrongPasswordAndChange) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    QNSimulatedDevice& d = *f.sim;
    // Folds the two outputs into one number: 0 for success, otherwise the error. It also checks
    // that both agree, so a failure without a code, or a code with a success, is caught in each
    // call below.
    const auto change = [&](const QString& oldPw, const QString& newPw) {
        int error = 0;
        const bool ok = d.changeBackupPassword(oldPw, newPw, &error);
        EXPECT_EQ(ok, error == 0);
        return ok ? 0 : error;
    };
    EXPECT_FALSE(d.isEncryptBackup());
    // Which of the two passwords is empty selects the operation: an empty old one turns encryption
    // on, an empty new one turns it off, and two given ones change it. With both empty there is
    // nothing to do, and the call is refused.
    EXPECT_EQ(change(QString(), QString()), E::kInvalidPassword);
    EXPECT_EQ(change("anything", QString()), E::kNotEncrypted);
    EXPECT_EQ(change(QString(), "first secret"), 0);
    EXPECT_TRUE(d.isEncryptBackup());
    EXPECT_EQ(f.backup(5).value(N::kBackupResultErrorCode).toUInt(), quint32(E::kBackupEncrypted));

    // Turning encryption on a second time is not taken as a change of password, since that would
    // replace it without knowing the old one.
    EXPECT_EQ(change(QString(), "other"), E::kAlreadyEncrypted);
    EXPECT_EQ(change("wrong", QString()), E::kWrongPassword);
    EXPECT_EQ(change("wrong", "new"), E::kWrongPassword);
    EXPECT_TRUE(d.isEncryptBackup());
    EXPECT_EQ(change("first secret", "second secret"), 0);
    // After the change the first password must no longer work, not even for turning encryption
    // off.
    EXPECT_EQ(change("first secret", QString()), E::kWrongPassword);
    EXPECT_TRUE(d.isEncryptBackup());
    // The password is kept only as a salted digest.
    const QByteArray stored = readAll(f.root() + "/device.json");
    EXPECT_FALSE(stored.contains("second secret"));
    EXPECT_FALSE(stored.contains("first secret"));
    EXPECT_EQ(change("second secret", QString()), 0);
    EXPECT_FALSE(d.isEncryptBackup());
    EXPECT_TRUE(f.backup(6).value(N::kBackupResultSuccess).toBool());

    // A hand-written folder's clear password, and the keychain field.
    EXPECT_TRUE(d.backupPasswordFromKeychain().isNull());
    // Written directly into the description, as a person might do, with the password in clear text
    // and no digest. Such a folder still has to accept its password.
    f.setDeviceField("BackupEncrypted", true);
    f.setDeviceField("BackupPassword", "legacy");
    f.setDeviceField("KeychainBackupPassword", "legacy");
    EXPECT_EQ(d.backupPasswordFromKeychain(), "legacy");
    EXPECT_EQ(change("legacy", QString()), 0);
    // The quotes are part of the search, so KeychainBackupPassword, which ends in the same word
    // and is still in the file, does not match.
    EXPECT_FALSE(readAll(f.root() + "/device.json").contains("\"BackupPassword\""));

    f.setState(false, true);
    EXPECT_EQ(change(QString(), "x"), E::kNoDevice);
    EXPECT_FALSE(d.isEncryptBackup());
}

TEST(DeviceLocatingService, EraseIsRefusedWhileItIsOn) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    EXPECT_FALSE(f.sim->findiPhoneIsEnabled());
    f.setDeviceField("FindMyiPhoneEnabled", true);
    EXPECT_TRUE(f.sim->findiPhoneIsEnabled());
    const auto before = snapshotTree(f.root());
    // The refusal has to come before anything is deleted or a restart begins, which the two checks
    // after it confirm.
    EXPECT_THROW(f.sim->doErase(), QNPelmaraException);
    EXPECT_FALSE(f.sim->isRestarting());
    EXPECT_EQ(snapshotTree(f.root()), before);
    f.setDeviceField("FindMyiPhoneEnabled", false);
    // With the service off, the same call on the same device goes through, so the field alone was
    // the cause.
    EXPECT_NO_THROW(f.sim->doErase());
}

// ---- the control command -------------------------------------------------------------------------

namespace {

// The exit code starts at -1 and stays there if the tool could not be started or did not finish in
// time, so such a run matches neither a success nor the expected failure code of 1.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// With `input` as its standard input when given (through a shell that only
// redirects it: the arguments stay arguments).
ToolRun runTool(const QStringList& args, const std::optional<QByteArray>& input = std::nullopt) {
    ToolRun run;
    QTemporaryDir output;
    std::string program = KESTRINE_DEVICE_TOOL;
    std::vector<std::string> arguments;
    if (input) {
        const QString in = output.filePath("stdin");
        if (!writeFile(in, *input))
            return run;
        // The shell receives the tool as $0 and the input file as $1; after the shift, $@ holds
        // exactly the arguments of the tool. Nothing is pasted into the script, so spaces and
        // quotes in an argument have no effect. exec replaces the shell, so the exit code is the
        // tool's own.
        arguments = {"-c", "in=$1; shift; exec \"$0\" \"$@\" <\"$in\"", program, QFile::encodeName(in).toStdString()};
        // Replaced only after the tool's path has been put into the argument list above, where it
        // becomes $0.
        program = "/bin/sh";
    }
    for (const QString& a : args)
        arguments.push_back(a.toStdString());
    const QString out = output.filePath("stdout");
    const QString err = output.filePath("stderr");
    ChildProcess p;
    // Output goes into files in the temporary folder, which is removed when this function returns.
    // That is why both are read into the result before then.
    if (!p.start(program, arguments, QFile::encodeName(out).toStdString(), QFile::encodeName(err).toStdString()) ||
        !p.waitForFinished(60s))
        return run;
    run.exitCode = p.exitCode();
    run.out = QString::fromUtf8(readAll(out));
    run.err = QString::fromUtf8(readAll(err));
    return run;
}

}  // namespace

// A restore by the control command whose process ends while the device
// restarts leaves the device marked away; the next opening of the folder
// brings it back as it was, with or without a state file.
TEST(DeviceControlCommand, ARestoreEndedDuringTheRestartIsFinishedByTheNextOpening) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(f.backup().value(N::kBackupResultSuccess).toBool());
    // The fixture's own device object goes away, so that the child process and the object opened
    // later are the ones at work on the folder. backup() and restore() of the fixture cannot be
    // used from here on.
    f.sim.reset();
    // A restart of one minute leaves ample time to catch the tool in the middle of it and kill it.
    f.setDeviceField("RestartMilliseconds", 60000);
    for (const bool stateFile : {false, true}) {
        SCOPED_TRACE(stateFile ? "state file" : "no state file");
        if (stateFile)
            f.setState(true, true);
        else
            QFile::remove(f.folder().stateFile());
        ChildProcess tool;
        ASSERT_TRUE(tool.start(KESTRINE_DEVICE_TOOL, {"--device", QFile::encodeName(f.root()).toStdString(), "restore",
                                                      QFile::encodeName(f.backupDir()).toStdString()}));
        bool away = false;
        // Waits up to about thirty seconds for the state file to say that the device is away,
        // which is the sign that the restore is done and the restart has begun.
        for (int i = 0; i < 3000 && !away; ++i) {
            std::this_thread::sleep_for(10ms);
            const auto state = f.folder().readState();
            away = state && !state->attached;
        }
        ASSERT_TRUE(away);
        tool.kill();
        ASSERT_TRUE(tool.waitForFinished(10s));
        // The process is gone, but nothing has repaired the folder yet: the device still counts as
        // away until it is opened again.
        EXPECT_FALSE(f.folder().effectiveState().attached);

        QNSimulatedDevice reopened(f.root());
        EXPECT_TRUE(reopened.deviceIsTrusted());
        // Compares with the loop's case, so a folder that had no state file must not be left with
        // one by the repair, and a folder that had one must keep it.
        EXPECT_EQ(QFileInfo::exists(f.folder().stateFile()), stateFile);
        EXPECT_FALSE(QFileInfo::exists(f.root() + "/.restart"));
    }
}

TEST(DeviceControlCommand, BacksUpAndRestoresAFolderAndSaysWhyItFails) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    f.sim.reset();
    ToolRun run = runTool({"--device", f.root(), "backup", f.out.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(f.backupDir()));
    const auto rows = manifestRows(f.backupDir());
    // Looks for one known file by its literal id, so the check does not depend on the function
    // that computes ids.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const ManifestRow& r) {
        return r.fileID == "3d0d7e5fb2ce288813306e4d4636395e047a3d28" && r.record && r.record->size == 100;
    }));

    f.addDomainFile("HomeDomain", "Library/new.txt", "gone after the restore");
    // Names the folder that contains the backup, where other tests name the backup folder itself.
    // The tool has to accept this form as well.
    run = runTool({"--device", f.root(), "restore", f.out.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The tool prints the events of the restart, which also shows that it waited for the restart
    // to end before it exited.
    EXPECT_TRUE(run.out.contains("dddd dwcg ddcd")) << run.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(f.domainFile("HomeDomain", "Library/new.txt")));
    EXPECT_FALSE(QFileInfo::exists(f.domainFile("AppDomain-com.example.alpha", "Library/Caches/big.bin")));
    EXPECT_FALSE(QFileInfo::exists(f.root() + "/state.json")) << "the restart leaves the state as it was";

    QTemporaryDir empty;
    run = runTool({"--device", f.root(), "restore", empty.path()});
    EXPECT_NE(run.exitCode, 0);
    // One newline means that the reason is a single line, with no usage text or further messages
    // after it.
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("restore failed")) << run.err.toStdString();

    run = runTool({"--device", f.root(), "locating", "on"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(f.folder().readDevice()->value("FindMyiPhoneEnabled").toBool());
    // No password on standard input: refused, and the reason names no password.
    run = runTool({"--device", f.root(), "encryption", "on"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err.count('\n'), 1);
    // The result of unplugging is not looked at; the backup that follows shows its effect.
    run = runTool({"--device", f.root(), "unplug"});
    run = runTool({"--device", f.root(), "backup", f.out.path()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("no trusted device")) << run.err.toStdString();
}

// Passwords go in on standard input, one a line, and never come out: not in
// the output, not in a reason, not in device.json.
TEST(DeviceControlCommand, TurnsEncryptionOnChangesAndOffWithPasswordsOnStandardInput) {
    BackupFixture f;
    ASSERT_TRUE(f.valid());
    f.sim.reset();
    // Distinct phrases that are unlikely to occur elsewhere, so finding one in an output or in
    // device.json can only mean that a password leaked. The space inside shows that a line is read
    // whole and not cut at the first word.
    const QByteArray first = "Sesame first-7";
    const QByteArray second = "Sesame second-9";
    const QByteArray wrong = "Sesame wrong-3";
    struct Step {
        const char* command;
        QByteArray input;
        bool succeeds;
        const char* says;  // in the output, else in the one-line reason
        bool encryptedAfter;
    };
    // The steps run in order on one device, each starting from the state the last one left. The
    // first password holds until the fifth step replaces it with the second. An empty line and no
    // input at all give the same reason. The carriage return in the last successful step must not
    // be counted as part of the password.
    const Step steps[] = {
        {"on", first + "\n", true, "backup encryption on", true},
        {"on", second + "\n", false, "already on", true},
        {"change", wrong + "\n" + second + "\n", false, "wrong password", true},
        {"change", first + "\n\n", false, "the new password is empty", true},
        {"change", first + "\n" + second + "\n", true, "backup encryption on", true},
        {"off", "\n", false, "no current password given", true},
        {"off", "", false, "no current password given", true},
        {"change", "\n" + wrong + "\n", false, "no current password given", true},
        {"off", first + "\n", false, "wrong password", true},
        {"off", second + "\r\n", true, "backup encryption off", false},
        {"off", second + "\n", false, "backup encryption is off", false},
    };
    // The command is part of the trace, as several steps expect the same words.
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.command) + " / " + step.says);
        const ToolRun run = runTool({"--device", f.root(), "encryption", step.command}, step.input);
        EXPECT_EQ(run.exitCode, step.succeeds ? 0 : 1) << run.err.toStdString();
        if (step.succeeds) {
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
            EXPECT_TRUE(run.out.contains(step.says)) << run.out.toStdString();
        } else {
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.startsWith("kestrine-device: ")) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(step.says)) << run.err.toStdString();
        }
        const QByteArray stored = readAll(f.root() + "/device.json");
        // All three are searched for after each step, including the wrong one, since a message
        // that quoted a mistyped password would reveal almost as much.
        for (const QByteArray& password : {first, second, wrong}) {
            EXPECT_FALSE(run.out.toUtf8().contains(password));
            EXPECT_FALSE(run.err.toUtf8().contains(password));
            EXPECT_FALSE(stored.contains(password));
        }
        // Also checked after a refused step, which must leave encryption as it was.
        EXPECT_EQ(f.folder().readDevice()->value("BackupEncrypted").toBool(), step.encryptedAfter);
    }
}

// ---- the demo device ----------------------------------------------------------------------------

// Every file of the demo device's domains and camera roll is in Manifest.db
// under its SHA-1 fileID with its size; a restore brings the device back
// through its restart without an app's caches.
TEST(DemoDeviceBackup, ListsEveryFileAndRestoresWithoutAppCaches) {
    QTemporaryDir dir;
    const QString root = dir.filePath("demo");
    QNDemoDevice::Options options;
    options.restartMilliseconds = 50;
    QString error;
    ASSERT_TRUE(QNDemoDevice::generate(root, options, &error)) << error.toStdString();
    const QNDeviceFolder folder(root);
    const QString appDomain = folder.domainsRoot() + "/AppDomain-com.example.trailmap";
    ASSERT_TRUE(writeFile(appDomain + "/Documents/route.db", QByteArray(4096, 'r')));
    // Two MiB (2 shifted left by 20 is 2097152) of cache that must appear neither in the backup
    // nor on the device after the restore.
    ASSERT_TRUE(writeFile(appDomain + "/Library/Caches/tiles/0001.png", QByteArray(2 << 20, 't')));
    ASSERT_TRUE(writeFile(folder.domainsRoot() + "/HomeDomain/Library/SMS/sms.db", QByteArray(8192, 's')));

    // What the device holds, as a backup names it.
    QMap<QString, qint64> expected;
    // Builds the expected list from the files on disk, apart from the code under test. The path
    // below base follows the prefix: 100APPLE/a.JPG found under DCIM becomes
    // CameraRollDomain-Media/DCIM/100APPLE/a.JPG. The same key is formed from the manifest rows
    // later.
    const auto collect = [&](const QString& base, const QString& domain, const QString& prefix) {
        QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = prefix + path.mid(base.size() + 1);
            // No caches, and none of what a device keeps for encrypted backups only.
            const bool encryptedOnly = (domain == "HomeDomain" && rel.startsWith("Library/CallHistoryDB/")) ||
                                       (rel.startsWith("Library/Safari/") && rel.section('/', -1).startsWith("History.db"));
            if (!rel.startsWith("Library/Caches") && !encryptedOnly)
                expected.insert(domain + "-" + rel, it.fileInfo().size());
        }
    };
    for (const QString& domain : QDir(folder.domainsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        collect(folder.domainsRoot() + "/" + domain, domain, QString());
    collect(folder.afcRoot() + "/DCIM", "CameraRollDomain", "Media/DCIM/");
    collect(folder.afcRoot() + "/PhotoData", "CameraRollDomain", "Media/PhotoData/");
    // Makes sure that the demo device really holds data, since two empty lists would be equal too.
    ASSERT_GT(expected.size(), 20);

    QNSimulatedDevice::Options deviceOptions;
    deviceOptions.pollInterval = 20ms;
    auto device = std::make_shared<QNSimulatedDevice>(root, deviceOptions);
    TaskRecorder recorder(device.get());
    DeviceEventRecorder events(device.get());
    device->applicationDidFinishLaunching();
    ASSERT_TRUE(events.waitForCount(2));
    events.clear();
    QTemporaryDir out;
    device->backup(out.path(), 1);
    const auto result = recorder.waitForResult(N::kBackupResult);
    ASSERT_TRUE(result && result->value(N::kBackupResultSuccess).toBool());
    const QString backupDir = result->value(N::kBackupResultPath).toString();

    QMap<QString, qint64> listed;
    for (const ManifestRow& row : manifestRows(backupDir)) {
        EXPECT_EQ(row.fileID, L::fileID(row.domain, row.relativePath));
        // Folder rows are skipped, because the expected list was built from files alone.
        if (row.flags == 1 && row.record) {
            listed.insert(row.domain + "-" + row.relativePath, row.record->size);
            EXPECT_EQ(QFileInfo(backupDir + "/" + L::storedFilePath(row.fileID)).size(), row.record->size);
        }
    }
    // Comparing whole maps works both ways: a file missing from the backup fails, and so does a
    // file listed there that should have stayed out, or one with a wrong size.
    EXPECT_EQ(listed, expected);

    // Taken before the restore, so that the camera roll can be compared with it by name
    // afterwards.
    const QStringList photos = QDir(folder.afcRoot() + "/DCIM/100APPLE").entryList(QDir::Files);
    device->restoreWithTaskID(2);
    const auto restored = recorder.waitForResult(N::kRestoreResult);
    ASSERT_TRUE(restored && restored->value(N::kRestoreResultSuccess).toBool());
    // The three events mark the end of the restart, so the checks below look at a device that has
    // settled.
    ASSERT_TRUE(events.waitForCount(3));
    EXPECT_EQ(events.events(), (QStringList{"dddd", "dwcg", "ddcd"}));
    EXPECT_FALSE(QFileInfo::exists(appDomain + "/Library/Caches"));
    EXPECT_EQ(QFileInfo(appDomain + "/Documents/route.db").size(), 4096);
    EXPECT_EQ(QFileInfo(folder.domainsRoot() + "/HomeDomain/Library/SMS/sms.db").size(), 8192);
    EXPECT_EQ(QDir(folder.afcRoot() + "/DCIM/100APPLE").entryList(QDir::Files), photos);
    device->stopWatching();
}
