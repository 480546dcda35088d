// Deleting photos from a device photo library: delPhotoItems against the
// sqlite3 command-line tool running the same deletes on the same file. Then
// exporting photos through the managers' batch runner and export writer
// against cp of the same files.
#include "Kestrine/managers/QNPhotoOperations.h"
#include "Kestrine/scan/QNBatchRunner.h"
#include "Kestrine/scan/QNExportFolder.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "platform/core/Dispatch.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    QString error;
    if (!dir.isValid() || !QNDemoPhotoLibrary::write(dir.filePath("afc"), kLibrary, &error)) {
        std::fprintf(stderr, "bench_photodelete: cannot make the library: %s\n", qPrintable(error));
        return 1;
    }
    const QString source = dir.filePath("afc/PhotoData/Photos.sqlite");
    const QString ours = dir.filePath("ours.sqlite");
    const QString theirs = dir.filePath("theirs.sqlite");

    QNSqliteBackupCleaner cleaner;
    const QNBackupCleaner::PhotoItemList all = cleaner.searchPhotos(source);
    QNBackupCleaner::PhotoItemList chosen;
    QList<qint64> keys;
    for (qsizetype i = 0; i < all.size() && chosen.size() < kDeleted; i += 2) {
        chosen << all.at(i);
        keys << all.at(i)->assetPrimaryKey();
    }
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
    if (cleaner.searchPhotos(ours).size() != all.size() - kDeleted) {
        std::fprintf(stderr, "bench_photodelete: the edit left the wrong rows\n");
        return 1;
    }
    out << "photos in library: " << all.size() << " photos\n";
    out << "photos deleted: " << kDeleted << " photos\n";
    out << "photodelete: " << QString::number(double(best) / 1e6, 'f', 1) << " ms\n";
    out << "sqlite3: " << QString::number(double(bestReference) / 1e6, 'f', 1) << " ms\n";
    out << "ratio photodelete/sqlite3: " << QString::number(double(best) / double(bestReference), 'f', 2) << "\n";

    // ---- export: the scan's whole-photo copies into a dated folder, against cp
    QNPhotoItemPtrList exportItems;
    QStringList sources;
    for (const auto& item : all) {
        const QString file = dir.filePath("afc") + item->deviceFilePath();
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
        const QString ourFolder = dir.filePath(QStringLiteral("export-%1").arg(round));
        const QString cpFolder = dir.filePath(QStringLiteral("cp-%1").arg(round));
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
    out << "export: " << QString::number(double(bestExport) / 1e6, 'f', 1) << " ms\n";
    out << "cp: " << QString::number(double(bestCp) / 1e6, 'f', 1) << " ms\n";
    out << "ratio export/cp: " << QString::number(double(bestExport) / double(bestCp), 'f', 2) << "\n";
    return 0;
}
