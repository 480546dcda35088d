// Scans a generated device (20,000 photos with their thumbnails, and its
// junk) through the real scan worker, headless, and copies the same device
// folders with `cp -r` in the same run; also times searchPhotos against the
// sqlite3 shell running the same query on the same file.
//
//   bench_scan [--photos N]       (default 20000)
//   bench_scan --device DIR       scans DIR and prints what it found
#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/scan/QNScanResource.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "frameworks/QNBackupCleaner/QNBackupCleanerFramework.h"
#include "frameworks/QNBackupCleaner/QNPhotoLibrary.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "tools/QNDemoDevice.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>

namespace {

// Forwards to the simulated device and counts the calls.
class CountingDevice : public QNPelmaraDelegate {
public:
    // Shares ownership of the wrapped device, which must not be null because each forwarded call
    // goes straight through it.
    explicit CountingDevice(std::shared_ptr<QNPelmaraDelegate> d) : d_(std::move(d)) {}
    // Atomic because the scan runs on a worker while the main thread polls.
    std::atomic<qint64> calls{0};

// Writes one counted override. FWD(bool, afcFileExist, (const QString& a), (a)) becomes a method
// that increments calls and returns d_->afcFileExist(a). The parentheses around params and args
// let lists with commas pass as single macro arguments. Counting comes before forwarding, so calls
// that fail are counted too, and returning a void call is valid C++ in a void method. Because of
// override, a signature that differs from the base class does not compile.
#define FWD(ret, name, params, args) \
    ret name params override {      \
        ++calls;                    \
        return d_->name args;       \
    }
    FWD(void, applicationDidFinishLaunching, (), ())
    FWD(QVariantMap, deviceInfo, (), ())
    FWD(bool, deviceIsTrusted, (), ())
    FWD(QString, deviceUIID, (), ())
    FWD(QString, targetIdentifier, (), ())
    FWD(bool, changeBackupPassword, (const QString& a, const QString& b, int* e), (a, b, e))
    FWD(bool, isEncryptBackup, (), ())
    FWD(QString, backupPasswordFromKeychain, (), ())
    FWD(QVariantMap, appList, (), ())
    FWD(QImage, appIcon, (const QString& a), (a))
    FWD(bool, uninstallApp, (const QString& a), (a))
    FWD(QList<QVariantMap>, crashReports, (), ())
    FWD(bool, clickDeviceFileList, (const QString& a, const QString& b, QList<QVariantMap>& o), (a, b, o))
    FWD(bool, getDeviceFilesInfo, (const QString& a, QStringList& o), (a, o))
    FWD(bool, afcFileExist, (const QString& a), (a))
    FWD(QVariantMap, afcFileAttributes, (const QString& a), (a))
    FWD(bool, clickCopyRemoteFile, (const QString& a, const QString& b), (a, b))
    FWD(bool, copyRemoteFile, (const QString& a, const QString& b), (a, b))
    FWD(bool, launchAfcRemoveFilePath, (const QString& a), (a))
    FWD(bool, removeFilePath, (const QString& a), (a))
    FWD(bool, removeCrashFilePath, (const QString& a), (a))
    FWD(bool, copyCrashReport, (const QString& a, const QString& b), (a, b))
    FWD(bool, clickCopyLocal2RemoteFile, (const QString& a, const QString& b), (a, b))
    FWD(void, doErase, (), ())
    FWD(bool, startItunesSync, (), ())
    FWD(bool, stopItunesSync, (), ())
    FWD(void, reset, (), ())
    FWD(void, setIsCancelled, (bool a), (a))
    FWD(void, backup, (const QString& a, qint64 b), (a, b))
    FWD(void, restoreWithTaskID, (qint64 a), (a))
    FWD(bool, cancelBackupRestore, (), ())
    FWD(bool, findiPhoneIsEnabled, (), ())
#undef FWD

private:
    std::shared_ptr<QNPelmaraDelegate> d_;
};

// The photo count is an option of the generator's photo library.
bool setPhotoCount(QNDemoDevice::Options& options, int n) {
    // The auto parameter makes this a template, so a missing photoCount member only selects the
    // other branch; in a plain function the requires test would be a compile error. On false the
    // options are left untouched.
    auto set = [](auto& o, int count) {
        if constexpr (requires { o.photoCount = count; }) {
            o.photoCount = count;
            return true;
        } else {
            return false;
        }
    };
    return set(options, n);
}

// What one run of scan() yields: its wall time, a copy of its result and the number of device
// calls it made.
struct ScanFigures {
    double ms = 0;
    QNScanResult result;
    qint64 calls = 0;
};

// The device must already be installed as the default delegate, as both callers do; otherwise the
// calls counted here would not be those of the scan.
ScanFigures scan(const std::shared_ptr<CountingDevice>& device, const QStringList& types) {
    // Clears what an earlier round copied, so each round starts from the same state. This happens
    // before the timer starts.
    QDir(QNCommonUtilities::photosScratchFolder()).removeRecursively();
    device->calls = 0;
    auto sheet = std::make_shared<QNScanResource>();
    sheet->setScanTypeArguments(types);
    QElapsedTimer timer;
    timer.start();
    sheet->run();
    // The main thread keeps handling events so that work posted to it can proceed during the scan.
    // The short sleep keeps the loop from occupying a core that the worker could use.
    while (sheet->isWorkerRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(200);
    }
    ScanFigures f;
    f.ms = timer.nsecsElapsed() / 1e6;
    // Taken while the sheet is still alive, since it is destroyed on return.
    f.result = sheet->scanResultValue();
    f.calls = device->calls.load();
    // Finishes leftover background and main-thread work after the clock has stopped, so it cannot
    // run into the next measurement.
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    return f;
}

// Wall time from starting the program to its exit, so process startup is included. A failed run is
// reported on stderr and its time is still returned.
double timeProcess(const QString& program, const QStringList& args, const QString& out = QString()) {
    QProcess p;
    if (!out.isEmpty())
        p.setStandardOutputFile(out);
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    // -1 lifts QProcess's default limit of 30 seconds, which a large copy could exceed.
    p.waitForFinished(-1);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return ms;
}

// The SQL text of the statements SQLite starts while `catching` is set, on
// every connection opened while installTrace is an automatic extension.
std::atomic<bool> catching{false};
QStringList caught;

// For SQLITE_TRACE_STMT the third argument is the prepared statement. sqlite3_sql returns its text
// with any parameters left unexpanded.
int traceStatement(unsigned, void*, void* statement, void*) {
    if (catching.load())
        caught.append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))));
    return 0;
}

// SQLite calls this for each connection it opens while the function is registered. Any result
// other than SQLITE_OK would make that open fail.
int installTrace(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, nullptr);
    return SQLITE_OK;
}

// The query QNPhotoLibrary::assets() runs on `db`, exactly as it runs it: the
// last statement it starts (the column probes come first). Empty when the
// library cannot be read.
QString assetsQuery(const QString& db) {
    // Must precede openForReading, because automatic extensions only reach connections opened
    // afterwards. The cast matches the registration function's generic pointer type; SQLite calls
    // it with the full signature.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(installTrace));
    QNPhotoLibrary library;
    QString sql;
    if (library.openForReading(db)) {
        caught.clear();
        // Raised only around assets(), so statements run while opening the library are not
        // recorded.
        catching = true;
        const bool read = library.assets().has_value();
        catching = false;
        if (read && !caught.isEmpty())
            sql = caught.last();
    }
    library.close();
    // Reached on failure as well, so connections opened by the later timed searches carry no trace
    // callback.
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(installTrace));
    return sql;
}

// A result without a photo list counts as zero; otherwise the sizes of the groups are added up.
qint64 photoCount(const QNScanResult& r) {
    qint64 n = 0;
    if (r.photos)
        for (const auto& g : *r.photos)
            n += qint64(g->count());
    return n;
}

// Scans an existing device folder once and prints what was found, with no timing. It adds
// LargeFiles to the scan types, which the benchmark rounds leave out.
int reportDevice(const QString& folder) {
    auto device = std::make_shared<CountingDevice>(std::make_shared<QNSimulatedDevice>(folder));
    QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
    const ScanFigures f = scan(device, {QStringLiteral("JunkFiles"), QStringLiteral("Photos"), QStringLiteral("LargeFiles")});
    if (f.result.junkFiles)
        for (const auto& c : *f.result.junkFiles)
            std::printf("junk %s: %lld entries\n", qPrintable(c->jtk), static_cast<long long>(c->jlk->size()));
    else
        std::printf("junk: not listed\n");
    // The casts match %lld, whatever 64-bit type the size has on the platform. A missing list
    // prints as 0.
    std::printf("photo groups: %lld groups\n", static_cast<long long>(f.result.photos ? f.result.photos->size() : 0));
    std::printf("photos: %lld photos\n", static_cast<long long>(photoCount(f.result)));
    std::printf("videos: %lld videos\n", static_cast<long long>(f.result.largeFiles ? f.result.largeFiles->size() : 0));
    // Removes the default delegate so that it no longer refers to this device once the function
    // returns.
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication exists, so the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    // The scan's scratch folder lives in the benchmark's own folder.
    QDir().mkpath(work.filePath(QStringLiteral("tmp")));
    // Qt's temporary path follows TMPDIR on Unix, so this has to be set before the scan asks for
    // its scratch folder. The folder is created first.
    qputenv("TMPDIR", work.filePath(QStringLiteral("tmp")).toUtf8());
    QApplication app(argc, argv);
    QNBackupCleanerFramework::installDefaultBackupCleaner();

    int photos = 20000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // --device ends the program after its report, so options after it are not read. An option
        // given last without a value is ignored.
        if (args[i] == QLatin1String("--device") && i + 1 < args.size())
            return reportDevice(args[i + 1]);
        // ++i steps over the value. Text that is not a number gives 0.
        if (args[i] == QLatin1String("--photos") && i + 1 < args.size())
            photos = args[++i].toInt();
    }

    const QString folder = work.filePath(QStringLiteral("device"));
    QNDemoDevice::Options options;
    if (!setPhotoCount(options, photos))
        std::fprintf(stderr, "the generator makes no photo count of its own: scanning its default library\n");
    QString error;
    if (!QNDemoDevice::generate(folder, options, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    auto device = std::make_shared<CountingDevice>(std::make_shared<QNSimulatedDevice>(folder));
    QNPelmaraDelegate::setDefaultPelmaraDelegate(device);

    // What the scan reads, copied whole.
    const QString afc = folder + QStringLiteral("/afc");
    const QStringList sources = {afc + "/PhotoData", afc + "/Downloads", afc + "/general_storage",
                                 afc + "/iTunes_Control/Sync", folder + "/crash"};
    // Each copy goes into an empty target, as the previous one is removed first. Only the cp
    // process is timed, not the clearing.
    auto copyAll = [&] {
        const QString target = work.filePath(QStringLiteral("cp"));
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        return timeProcess(QStringLiteral("cp"), QStringList{QStringLiteral("-r")} + sources + QStringList{target});
    };

    // Best of two each, alternating, so both see the same warm caches.
    double cpMs = 1e18, scanMs = 1e18;
    ScanFigures best;
    // One copy and one scan per round, keeping the lower time of each. The start value of 1e18
    // lets the first round win.
    for (int round = 0; round < 2; ++round) {
        cpMs = std::min(cpMs, copyAll());
        ScanFigures f = scan(device, {QStringLiteral("JunkFiles"), QStringLiteral("Photos")});
        // The result and call count are kept together with the time, so the printed figures come
        // from one and the same run.
        if (f.ms < scanMs) {
            scanMs = f.ms;
            best = f;
        }
    }
    // The number of items in the library, used below as the divisor for device calls per photo.
    const qint64 library = QNBackupCleaner::defaultBackupCleaner()
                               ? QNBackupCleaner::defaultBackupCleaner()->searchPhotos(QNCommonUtilities::localPhotoSqliteFilePath()).size()
                               : 0;

    // searchPhotos and the sqlite3 shell on the same copy, the shell running
    // the very query the library runs.
    const QString db = QNCommonUtilities::localPhotoSqliteFilePath();
    // Captured once before the timings, with the trace removed again by the time they start.
    const QString query = assetsQuery(db);
    if (query.isEmpty()) {
        std::fprintf(stderr, "the photo library of the scan cannot be read\n");
        return 1;
    }
    double searchMs = 1e18, shellMs = 1e18;
    // Takes the best of three for each side. The search time is read before items is destroyed, so
    // freeing the list is not counted, while the shell's time includes starting the process and
    // writing its rows.
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        const auto items = QNBackupCleaner::defaultBackupCleaner()->searchPhotos(db);
        searchMs = std::min(searchMs, t.nsecsElapsed() / 1e6);
        shellMs = std::min(shellMs, timeProcess(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), db, query},
                                                QStringLiteral("/dev/null")));
    }

    // The device calls of the photo step alone, in a plain loop.
    double loopMs = 0;
    {
        // Searched before the timer starts, so the loop measures only the device calls and
        // building their paths.
        const auto items = QNBackupCleaner::defaultBackupCleaner()->searchPhotos(db);
        const QString target = work.filePath(QStringLiteral("loop"));
        QElapsedTimer t;
        t.start();
        for (const auto& item : items) {
            const QString path = item->deviceFilePath();
            // The answer is not used; the call is made for its cost. It also raises device->calls,
            // but best.calls was saved earlier.
            device->afcFileExist(QNScanResource::unusedMovFilePath(path));
            // For /DCIM/100APPLE/IMG_1.JPG this gives
            // /PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_1.JPG/5005.JPG. The photo's path must
            // start with a slash, since none is added between the parts.
            const QString thumb = QStringLiteral("/PhotoData/Thumbnails/V2") + path + QStringLiteral("/5005.JPG");
            // Into the same local layout as the scan's: one folder per photo.
            if (device->afcFileExist(thumb))
                device->copyRemoteFile(thumb, target + QNScanResource::localPhotoThumbSubFilePath(path, thumb));
        }
        loopMs = t.nsecsElapsed() / 1e6;
    }

    std::printf("library items: %lld items\n", static_cast<long long>(library));
    std::printf("photos found: %lld photos\n", static_cast<long long>(photoCount(best.result)));
    std::printf("scan junk+photos: %.1f ms\n", scanMs);
    std::printf("cp -r same folders: %.1f ms\n", cpMs);
    std::printf("plain loop of the device calls: %.1f ms\n", loopMs);
    // Counts the calls of the whole best scan, junk included: 60,000 calls over 20,000 items print
    // as 3.00. An empty library prints 0 instead of dividing by zero.
    std::printf("device calls per photo: %.2f calls\n", library > 0 ? double(best.calls) / double(library) : 0.0);
    std::printf("searchPhotos: %.1f ms\n", searchMs);
    std::printf("sqlite3 shell same query: %.1f ms\n", shellMs);
    // Above 1 means searchPhotos took longer than the shell; 30 ms against 20 ms prints 1.50.
    std::printf("ratio searchPhotos/sqlite3: %.2f\n", shellMs > 0 ? searchMs / shellMs : 0.0);
    std::printf("ratio scan/cp: %.2f\n", cpMs > 0 ? scanMs / cpMs : 0.0);
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    return 0;
}
