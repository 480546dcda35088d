// Removal and export of 10,000 junk files on a generated simulated device,
// through the real junk windows and their batch runner (offscreen), side by
// side with plain `cp -r` of the same files and a plain loop of the device's
// own removal calls.
//
//   bench_junk [files] [bytes]      (defaults 10000 files of 4096 bytes)
//
// Its data lives below TMPDIR. The simulated device writes each copy under a
// temporary name and renames it into place, with no flush to disk per file;
// TMPDIR=/dev/shm takes the disk out altogether and shows what the windows and
// the runner add.

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/scan/QNExportFolder.h"
#include "Kestrine/scan/QNRemoveJunk.h"
#include "Kestrine/scan/QNRemoveJunkDetail.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/widgets/OpenPanel.h"
#include "tests/support/TempSimulatedDevice.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

class FixedPanel : public platform::OpenPanelPresenter {
public:
    QStringList runModal(const platform::OpenPanelOptions&, QWidget*) override { return {folder}; }
    QString folder;
};

void runUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::dispatch::drainMainQueue();
    }
}

QNJunkCategoryList downloads(int files, qint64 bytes) {
    auto category = std::make_shared<QNJunkCategory>();
    category->jtk = QNJunkKeys::kDownloads;
    for (int i = 0; i < files; ++i) {
        auto entry = std::make_shared<QNJunkEntry>();
        entry->srcPath = QStringLiteral("/Downloads/d%1/f%2.partial").arg(i % 100, 3, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0'));
        entry->st_size = bytes;
        entry->si = true;
        category->jlk->append(entry);
    }
    QNJunkCategoryList list;
    for (const QString& key : {QNJunkKeys::kDiagnostics, QNJunkKeys::kDownloads, QNJunkKeys::kUserStorage,
                               QNJunkKeys::kPhotoCaches, QNJunkKeys::kSyncFailed}) {
        if (key == QNJunkKeys::kDownloads) {
            list.append(category);
        } else {
            auto empty = std::make_shared<QNJunkCategory>();
            empty->jtk = key;
            list.append(empty);
        }
    }
    return list;
}

void fill(TempSimulatedDevice& device, const QNJunkCategoryList& junk, qint64 bytes) {
    const QByteArray contents(int(bytes), 'j');
    for (const auto& entry : *junk[1]->jlk)
        device.addAfcFile(entry->srcPath, contents);
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

double timeCp(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QElapsedTimer t;
    t.start();
    const int rc = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from + QStringLiteral("/."), to});
    const double s = seconds(t);
    if (rc != 0)
        std::fprintf(stderr, "cp failed (%d)\n", rc);
    return s;
}

qsizetype filesBelow(const QString& root) {
    qsizetype n = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch;  // our own config, temporary and output folders
    if (!scratch.isValid())
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
    qputenv("TMPDIR", scratch.path().toUtf8());
    QApplication app(argc, argv);
    platform::installTranslations();
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const qint64 bytes = argc > 2 ? std::atoll(argv[2]) : 4096;

    TempSimulatedDevice device(TempSimulatedDevice::Fixture{false, true, 50});
    const QNJunkCategoryList junk = downloads(files, bytes);
    fill(device, junk, bytes);
    auto simulated = device.makeDevice(std::chrono::milliseconds(1000));
    QNPelmaraDelegate::setDefaultPelmaraDelegate(simulated);

    std::printf("files: %d\n", files);
    std::printf("file_size: %lld bytes\n", static_cast<long long>(bytes));

    // ---- export: the detail window's run against cp -r, best of two each
    FixedPanel panel;
    platform::OpenPanelPresenter::setShared(&panel);
    const QString source = device.root() + QStringLiteral("/afc/Downloads");
    timeCp(source, scratch.path() + "/warm");  // the same files in the page cache for both
    double exportBest = 1e9, cpBest = 1e9;
    qsizetype exported = 0;
    for (int round = 0; round < 2; ++round) {
        panel.folder = scratch.path() + QStringLiteral("/export%1").arg(round);
        auto detail = std::make_shared<QNRemoveJunkDetail>(junk, QNJunkKeys::kDownloads);
        detail->window();
        QElapsedTimer t;
        t.start();
        detail->slotExport();
        runUntil([&] { return !detail->isExportingOrDeleting(); });
        exportBest = std::min(exportBest, seconds(t));
        exported = filesBelow(panel.folder);
        cpBest = std::min(cpBest, timeCp(source, scratch.path() + QStringLiteral("/cp%1").arg(round)));
        platform::dispatch::drainMainQueue();
    }
    platform::OpenPanelPresenter::setShared(nullptr);
    // The device's own copy calls in a plain loop: what the device side costs.
    double exportPlain = 0;
    {
        const QString out = scratch.path() + QStringLiteral("/plain");
        QElapsedTimer t;
        t.start();
        for (const auto& entry : *junk[1]->jlk)
            simulated->clickCopyRemoteFile(entry->srcPath, out + QLatin1Char('/') + entry->srcPath.section(QLatin1Char('/'), -1));
        exportPlain = seconds(t);
    }
    // The same calls through the export writer alone (temporary name, then a free name).
    double exportWriter = 0;
    {
        QNExportWriter writer(scratch.path() + QStringLiteral("/writer"));
        QDir().mkpath(scratch.path() + QStringLiteral("/writer"));
        QElapsedTimer t;
        t.start();
        for (const auto& entry : *junk[1]->jlk) {
            writer.exportFile(entry->srcPath.section(QLatin1Char('/'), -1), [&](const QString& local) {
                return simulated->clickCopyRemoteFile(entry->srcPath, local);
            });
        }
        exportWriter = seconds(t);
    }
    std::printf("exported_files: %lld\n", static_cast<long long>(exported));
    std::printf("export_runner: %.3f s\n", exportBest);
    std::printf("export_cp: %.3f s\n", cpBest);
    std::printf("export_plain_device_calls: %.3f s\n", exportPlain);
    std::printf("export_writer_device_calls: %.3f s\n", exportWriter);

    // ---- removal: the cleaner's run against a plain loop of the device's calls,
    // alternating on fresh devices, best of two each
    double removeRunner = 1e9, removePlain = 1e9;
    qsizetype left = -1;
    int plainRemoved = 0;
    for (int round = 0; round < 2; ++round) {
        {
            TempSimulatedDevice fresh(TempSimulatedDevice::Fixture{false, true, 50});
            const QNJunkCategoryList freshJunk = downloads(files, bytes);
            fill(fresh, freshJunk, bytes);
            auto plain = fresh.makeDevice(std::chrono::milliseconds(1000));
            QElapsedTimer t;
            t.start();
            plainRemoved = 0;
            for (const auto& entry : *freshJunk[1]->jlk)
                plainRemoved += plain->launchAfcRemoveFilePath(entry->srcPath) ? 1 : 0;
            removePlain = std::min(removePlain, seconds(t));
            plain->stopWatching();
        }
        {
            TempSimulatedDevice fresh(TempSimulatedDevice::Fixture{false, true, 50});
            const QNJunkCategoryList freshJunk = downloads(files, bytes);
            fill(fresh, freshJunk, bytes);
            auto target = fresh.makeDevice(std::chrono::milliseconds(1000));
            QNPelmaraDelegate::setDefaultPelmaraDelegate(target);
            auto cleaner = std::make_shared<QNRemoveJunk>(freshJunk);
            cleaner->window();
            QElapsedTimer t;
            t.start();
            cleaner->slotRemove();
            runUntil([&] { return !cleaner->isExportingOrDeleting(); });
            removeRunner = std::min(removeRunner, seconds(t));
            left = freshJunk[1]->jlk->size();
            cleaner.reset();
            platform::dispatch::waitForGlobalQueue();
            platform::dispatch::drainMainQueue();
            QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
            target->stopWatching();
        }
    }

    std::printf("removed_entries_left: %lld\n", static_cast<long long>(left));
    std::printf("plain_removed: %d\n", plainRemoved);
    std::printf("remove_runner: %.3f s\n", removeRunner);
    std::printf("remove_plain: %.3f s\n", removePlain);
    std::printf("ratio export/plain_device_calls: %.3f\n", exportBest / exportPlain);
    std::printf("ratio export/cp: %.3f\n", exportBest / cpBest);
    std::printf("ratio remove/plain: %.3f\n", removeRunner / removePlain);

    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    simulated->stopWatching();
    std::fflush(nullptr);
    std::_Exit(0);
}
