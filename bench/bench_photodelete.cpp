// Deleting photos from a generated device, headless:
//  - delPhotoItems against the sqlite3 command-line tool running the same
//    deletes on the same file;
//  - exporting photos through the managers' batch runner and export writer
//    against cp of the same files;
//  - deleting photos through the photo manager on the simulated device: its
//    runner, the device removals and the rewrite and upload of the device's
//    photo database, after a real scan of the device.
// The two ratios come last.
#include "Kestrine/managers/QNPhotoOperations.h"
#include "Kestrine/managers/QNRemovePhotos.h"
#include "Kestrine/scan/QNBatchRunner.h"
#include "Kestrine/scan/QNExportFolder.h"
#include "Kestrine/scan/QNScanResource.h"
#include "frameworks/QNBackupCleaner/QNBackupCleanerFramework.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/Label.h"
#include "tools/QNDemoDevice.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

constexpr int kLibrary = 20000;
constexpr int kDeleted = 10000;
constexpr int kRounds = 5;
constexpr int kExported = 5000;
constexpr int kExportRounds = 3;

bool copyLibrary(const QString& from, const QString& to)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile::remove(to + suffix);
        if (QFile::exists(from + suffix) && !QFile::copy(from + suffix, to + suffix))
            return false;
    }
    return true;
}

// The same statements the cleaner runs. The device's trigger calls a function
// the tool lacks, so the script drops the trigger first (inside the edit).
QByteArray script(const QList<qint64>& keys)
{
    QByteArray sql = "PRAGMA secure_delete = ON;\nBEGIN IMMEDIATE;\nDROP TRIGGER ZT_ZASSET_DELETE_AFFECTED;\n"
                     "CREATE TEMP TABLE k(pk INTEGER PRIMARY KEY);\nINSERT INTO k VALUES ";
    for (qsizetype i = 0; i < keys.size(); ++i)
        sql += (i ? ",(" : "(") + QByteArray::number(keys.at(i)) + ")";
    sql += ";\n"
           "CREATE TEMP TABLE a(pk INTEGER PRIMARY KEY);\n"
           "INSERT OR IGNORE INTO a SELECT ZADDITIONALATTRIBUTES FROM ZASSET WHERE Z_PK IN (SELECT pk FROM k);\n"
           "INSERT OR IGNORE INTO a SELECT Z_PK FROM ZADDITIONALASSETATTRIBUTES WHERE ZASSET IN (SELECT pk FROM k);\n"
           "DELETE FROM ZASSETDESCRIPTION WHERE ZASSETATTRIBUTES IN (SELECT pk FROM a);\n"
           "DELETE FROM ZADDITIONALASSETATTRIBUTES WHERE Z_PK IN (SELECT pk FROM a);\n"
           "DELETE FROM ZEXTENDEDATTRIBUTES WHERE ZASSET IN (SELECT pk FROM k);\n"
           "DELETE FROM ZINTERNALRESOURCE WHERE ZASSET IN (SELECT pk FROM k);\n"
           "UPDATE ZGENERICALBUM SET ZKEYASSET = NULL WHERE ZKEYASSET IN (SELECT pk FROM k);\n"
           "DELETE FROM Z_30ASSETS WHERE Z_3ASSETS IN (SELECT pk FROM k);\n"
           "DELETE FROM ZASSET WHERE Z_PK IN (SELECT pk FROM k);\n"
           "COMMIT;\nVACUUM;\nPRAGMA wal_checkpoint(TRUNCATE);\n";
    return sql;
}

// One export run of `items` into a fresh folder, through the runner as the
// photo manager starts it; the nanoseconds from launch to the stop handler.
qint64 exportRun(const QNPhotoItemPtrList& items, const QString& folder, qint64* exported)
{
    QNBatchRunner runner;
    QNManagerDeviceCalls calls;
    bool stopped = false;
    std::atomic<qint64> done{0};
    QNBatchRunner::Run run;
    run.work = [&](QNBatchRunner::Worker& worker) {
        QNExportWriter writer(folder);
        const auto tally = worker.runList(quint64(items.size()), QString(), QNBatchTexts{},
                                          [&](quint64 i) { return items.at(qsizetype(i))->deviceFilePath(); },
                                          [&](quint64 i) {
                                              return QNPhotoOperations::exportPhotoItem(calls, nullptr, *items.at(qsizetype(i)),
                                                                                        writer);
                                          });
        done.store(qint64(tally.succeeded));
    };
    run.stop = [&] {
        stopped = true;
        runner.release();
    };
    QElapsedTimer timer;
    timer.start();
    runner.claim();
    runner.launch(std::make_shared<int>(0), std::move(run));
    while (!stopped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 elapsed = timer.nsecsElapsed();
    platform::dispatch::drainMainQueue();
    *exported = done.load();
    return elapsed;
}

// `want` of `all`, spread evenly over it.
template <class T>
QList<T> spread(const QList<T>& all, qsizetype want)
{
    QList<T> chosen;
    const qsizetype n = all.size();
    for (qsizetype i = 0; i < n && chosen.size() < want; ++i) {
        if ((i + 1) * want / n > i * want / n)
            chosen << all.at(i);
    }
    return chosen;
}

// The real photo scan of the default device, as the Photos button starts it.
QNItemContainerList scanPhotos()
{
    auto sheet = std::make_shared<QNScanResource>();
    sheet->setScanTypeArguments({QStringLiteral("Photos")});
    sheet->run();
    while (sheet->isWorkerRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(200);
    }
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    const QNScanResult result = sheet->scanResultValue();
    return result.photos ? *result.photos : QNItemContainerList{};
}

struct ManagerDelete {
    qint64 nanoseconds = 0;
    qint64 loopNanoseconds = 0;  // until the summary reached the label: the device removals
    qsizetype checked = 0;
    qsizetype deleted = 0;
    qsizetype photosLeft = 0;
};

// Checks `want` photos spread over the groups (of those whose original is on
// the device, so that every removal can succeed) and deletes them with the
// photo manager's Delete: from the click to the end of the stop handler (the
// window has dropped the photos from its groups and laid out its grid again).
// The summary's arrival in the label splits that into the loop over the photos
// and what follows it: the rewrite and upload, then the stop handler.
ManagerDelete deleteThroughPhotoManager(const QNItemContainerList& groups, const QString& afcRoot, qsizetype want)
{
    QNPhotoItemPtrList photos;
    for (const auto& group : groups)
        for (const auto& item : group->mDataSource())
            if (const auto photo = item.as<QNPhotoItem>(); photo && QFileInfo(afcRoot + photo->deviceFilePath()).isFile())
                photos << photo;
    ManagerDelete figures;
    for (const auto& photo : spread(photos, want)) {
        photo->setIsSelected(true);
        ++figures.checked;
    }
    for (const auto& group : groups)
        group->updateState();

    auto sheet = std::make_shared<QNRemovePhotos>(groups);
    sheet->window();
    bool ended = false;
    sheet->onRunEnded = [&ended] { ended = true; };
    QElapsedTimer timer;
    timer.start();
    sheet->slotDelete();
    while (!ended) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (figures.loopNanoseconds == 0 && sheet->prgLabel->stringValue().contains(QLatin1String("; ")))
            figures.loopNanoseconds = timer.nsecsElapsed();
    }
    figures.nanoseconds = timer.nsecsElapsed();
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    figures.deleted = sheet->deletePhotos().size();
    for (const auto& group : sheet->remainPhotos())
        figures.photosLeft += qsizetype(group->count());
    return figures;
}

// One date group of `size` photos that drops every other one at the end of a
// delete run; best of `rounds`, in nanoseconds.
qint64 dropFromOneGroup(int size, int rounds)
{
    qint64 best = -1;
    for (int round = 0; round < rounds; ++round) {
        auto group = std::make_shared<QNItemContainer>();
        QNPhotoItemPtrList deleted;
        for (int i = 0; i < size; ++i) {
            auto item = std::make_shared<QNPhotoItem>();
            group->addItem(item);
            if (i % 2 == 0)
                deleted << item;
        }
        QNItemContainerList groups{group};
        QElapsedTimer timer;
        timer.start();
        QNRemoveDeletedPhotos(groups, deleted);
        const qint64 elapsed = timer.nsecsElapsed();
        if (group->count() != quint64(size - deleted.size()))
            return -1;
        best = best < 0 ? elapsed : std::min(best, elapsed);
    }
    return best;
}

// One removal on the simulated device alone: `n` small files of its own
// below /Downloads, removed one by one; nanoseconds per removal.
qint64 deviceRemoval(QNPelmaraDelegate& device, const QString& afcRoot, int n)
{
    const QString folder = QStringLiteral("/Downloads/bench-removal");
    QDir().mkpath(afcRoot + folder);
    for (int i = 0; i < n; ++i) {
        QFile f(afcRoot + folder + QStringLiteral("/%1.JPG").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(4096, 'x')) != 4096)
            return -1;
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < n; ++i) {
        if (!device.removeFilePath(folder + QStringLiteral("/%1.JPG").arg(i)))
            return -1;
    }
    const qint64 elapsed = timer.nsecsElapsed();
    device.removeFilePath(folder);
    return elapsed / n;
}

QString ms(qint64 nanoseconds)
{
    return QString::number(double(nanoseconds) / 1e6, 'f', 1);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    // The scan's scratch folder and the settings live in the benchmark's own folder.
    QDir().mkpath(work.filePath(QStringLiteral("tmp")));
    QDir().mkpath(work.filePath(QStringLiteral("config")));
    qputenv("TMPDIR", work.filePath(QStringLiteral("tmp")).toUtf8());
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    QTextStream out(stdout);

    const QString folder = work.filePath(QStringLiteral("device"));
    QNDemoDevice::Options options;
    options.photoCount = kLibrary;
    QString error;
    QElapsedTimer generating;
    generating.start();
    if (!QNDemoDevice::generate(folder, options, &error)) {
        std::fprintf(stderr, "bench_photodelete: cannot make the device: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 generated = generating.nsecsElapsed();
    const QString afc = folder + QStringLiteral("/afc");
    // The device's own files are only read through copies until the last part.
    const QString source = work.filePath(QStringLiteral("pristine.sqlite"));
    const QString ours = work.filePath(QStringLiteral("ours.sqlite"));
    const QString theirs = work.filePath(QStringLiteral("theirs.sqlite"));
    if (!copyLibrary(afc + QStringLiteral("/PhotoData/Photos.sqlite"), source))
        return 1;

    // ---- delPhotoItems against sqlite3 on copies of the device's library
    QNSqliteBackupCleaner cleaner;
    const QNBackupCleaner::PhotoItemList all = cleaner.searchPhotos(source);
    const QNBackupCleaner::PhotoItemList chosen = spread(all, kDeleted);
    QList<qint64> keys;
    for (const auto& item : chosen)
        keys << item->assetPrimaryKey();
    if (chosen.size() != kDeleted) {
        std::fprintf(stderr, "bench_photodelete: the library holds too few photos\n");
        return 1;
    }
    const QByteArray sql = script(keys);

    qint64 best = -1;
    qint64 bestReference = -1;
    for (int round = 0; round < kRounds; ++round) {
        if (!copyLibrary(source, ours) || !copyLibrary(source, theirs))
            return 1;
        QElapsedTimer timer;
        timer.start();
        if (!cleaner.delPhotoItems(chosen, ours)) {
            std::fprintf(stderr, "bench_photodelete: delPhotoItems failed\n");
            return 1;
        }
        const qint64 elapsed = timer.nsecsElapsed();

        QProcess sqlite;
        timer.restart();
        sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), theirs});
        sqlite.write(sql);
        sqlite.closeWriteChannel();
        if (!sqlite.waitForFinished(120000) || sqlite.exitCode() != 0) {
            std::fprintf(stderr, "bench_photodelete: sqlite3 failed: %s\n", sqlite.readAllStandardError().constData());
            return 1;
        }
        const qint64 reference = timer.nsecsElapsed();
        best = best < 0 ? elapsed : std::min(best, elapsed);
        bestReference = bestReference < 0 ? reference : std::min(bestReference, reference);
    }
    if (cleaner.searchPhotos(ours).size() != all.size() - kDeleted ||
        cleaner.searchPhotos(theirs).size() != all.size() - kDeleted) {
        std::fprintf(stderr, "bench_photodelete: an edit left the wrong rows\n");
        return 1;
    }
    out << "device generated: " << ms(generated) << " ms\n";
    out << "photos in library: " << all.size() << " photos\n";
    out << "photos deleted: " << kDeleted << " photos\n";
    out << "photodelete (delPhotoItems): " << ms(best) << " ms\n";
    out << "sqlite3: " << ms(bestReference) << " ms\n";
    out.flush();

    // ---- export: whole-photo copies into a dated folder, against cp
    QNPhotoItemPtrList exportItems;
    QStringList sources;
    for (const auto& item : all) {
        const QString file = afc + item->deviceFilePath();
        if (exportItems.size() >= kExported || !QFileInfo(file).isFile())
            continue;
        item->setLocalFilePath(file);
        exportItems << item;
        sources << file;
    }
    qint64 bytes = 0;
    QMap<QString, QStringList> byFolder;
    for (const QString& file : sources) {
        bytes += QFileInfo(file).size();
        byFolder[QFileInfo(file).dir().dirName()] << file;
    }
    qint64 bestExport = -1;
    qint64 bestCp = -1;
    qint64 exported = 0;
    for (int round = 0; round < kExportRounds; ++round) {
        const QString ourFolder = work.filePath(QStringLiteral("export-%1").arg(round));
        const QString cpFolder = work.filePath(QStringLiteral("cp-%1").arg(round));
        QDir().mkpath(ourFolder);
        QDir().mkpath(cpFolder);
        const qint64 elapsed = exportRun(exportItems, ourFolder, &exported);
        // cp of the same files; same-named photos of two folders go to one
        // sub-folder per device folder so that cp replaces none of them.
        QElapsedTimer timer;
        timer.start();
        for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
            const QString target = cpFolder + QLatin1Char('/') + it.key();
            QDir().mkpath(target);
            QProcess cp;
            cp.start(QStringLiteral("cp"), QStringList{QStringLiteral("-t"), target} + it.value());
            if (!cp.waitForFinished(120000) || cp.exitCode() != 0) {
                std::fprintf(stderr, "bench_photodelete: cp failed: %s\n", cp.readAllStandardError().constData());
                return 1;
            }
        }
        const qint64 reference = timer.nsecsElapsed();
        bestExport = bestExport < 0 ? elapsed : std::min(bestExport, elapsed);
        bestCp = bestCp < 0 ? reference : std::min(bestCp, reference);
    }
    if (exported != exportItems.size()) {
        std::fprintf(stderr, "bench_photodelete: the export left out photos\n");
        return 1;
    }
    out << "photos exported: " << exported << " photos\n";
    out << "bytes exported: " << bytes << " bytes\n";
    out << "export: " << ms(bestExport) << " ms\n";
    out << "cp: " << ms(bestCp) << " ms\n";
    out.flush();

    // ---- the photo manager's Delete on the simulated device (one round: it
    // changes the device)
    QNPelmaraDelegate::setDefaultPelmaraDelegate(std::make_shared<QNSimulatedDevice>(folder));
    QNBackupCleanerFramework::installDefaultBackupCleaner();
    const QStringList expectedMissing{QNDemoPhotoLibrary::Case::kOriginalGone};
    if (!QNDemoPhotoLibrary::checkConsistency(afc, expectedMissing).isConsistent()) {
        std::fprintf(stderr, "bench_photodelete: the generated library is not consistent\n");
        return 1;
    }
    QElapsedTimer scanTimer;
    scanTimer.start();
    const QNItemContainerList groups = scanPhotos();
    const qint64 scanned = scanTimer.nsecsElapsed();
    qsizetype shown = 0;
    for (const auto& group : groups)
        shown += qsizetype(group->count());
    const ManagerDelete managed = deleteThroughPhotoManager(groups, afc, kDeleted);
    const auto report = QNDemoPhotoLibrary::checkConsistency(afc, expectedMissing);
    const QString after = work.filePath(QStringLiteral("after.sqlite"));
    if (!copyLibrary(afc + QStringLiteral("/PhotoData/Photos.sqlite"), after))
        return 1;
    const qsizetype rowsAfter = cleaner.searchPhotos(after).size();
    const qint64 removal = deviceRemoval(*QNPelmaraDelegate::defaultPelmaraDelegate(), afc, 500);
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    if (managed.checked != kDeleted || managed.deleted != kDeleted || rowsAfter != all.size() - kDeleted ||
        managed.photosLeft != shown - kDeleted || !report.isConsistent()) {
        std::fprintf(stderr, "bench_photodelete: the photo manager's delete went wrong: %lld of %lld deleted, %lld rows left; %s\n",
                     static_cast<long long>(managed.deleted), static_cast<long long>(managed.checked),
                     static_cast<long long>(rowsAfter), qPrintable(report.describe()));
        return 1;
    }
    out << "photos scanned into the photo manager: " << shown << " photos (scan " << ms(scanned) << " ms)\n";
    out << "photo manager delete (runner, device removals, rewrite, upload): " << ms(managed.nanoseconds) << " ms\n";
    out << "photo manager delete per photo: "
        << QString::number(double(managed.nanoseconds) / 1e3 / double(managed.deleted), 'f', 1) << " us\n";
    out << "  of which the loop over the photos (device removals): " << ms(managed.loopNanoseconds) << " ms\n";
    out << "  of which the rewrite, upload and stop handler: " << ms(managed.nanoseconds - managed.loopNanoseconds)
        << " ms\n";
    out << "simulated device, one removeFilePath of a 4 KB file: "
        << QString::number(double(removal) / 1e3, 'f', 1) << " us\n";
    out << "device rows after the delete: " << rowsAfter << " rows, library consistent\n";
    out << "dropping 5000 deleted photos from one 10000-photo group: " << ms(dropFromOneGroup(10000, kRounds))
        << " ms\n";

    out << "ratio photodelete/sqlite3: " << QString::number(double(best) / double(bestReference), 'f', 2) << "\n";
    out << "ratio export/cp: " << QString::number(double(bestExport) / double(bestCp), 'f', 2) << "\n";
    return 0;
}
