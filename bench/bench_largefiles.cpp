// The large-file scan with its thumbnails on a generated simulated device,
// against `cp -r` of the same files, in one run.
//
//   bench_largefiles [candidates]      (default 10000)
//
// The device holds audio, video and image files in its media library and PDF
// books in /Books (a few entries of each kind are absent or unlisted, as on a
// real device). The scan reads the library and the book list, copies the
// books, and every PDF record is asked for its thumbnail three times, as
// table rows do while they scroll. Run with QT_QPA_PLATFORM=offscreen.

#include "Kestrine/scan/QNLargeFileParser.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/data/PropertyList.h"
#include "platform/media/ThumbnailQueue.h"
#include "tools/QNDemoMedia.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

namespace {

// Replaces an existing file, and fails if the folder is missing, since opening a file does not
// create folders; callers make the folder first. A short write also counts as failure.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Resident peak of this process, from the kernel.
qint64 peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object, which picks its platform plugin during
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // With the minimum of 100 the shares are 30, 25, 15 and 30, so no kind of file is left out.
    const int candidates = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;

    // Holds the device, the cp copy and the scan's scratch files, and is deleted with its contents
    // when main returns. Exit code 2 stands for a failed set-up and 3 for a failed cp.
    QTemporaryDir work;
    if (!work.isValid())
        return 2;
    const QNDeviceFolder folder(work.filePath(QStringLiteral("device")));
    if (!QDir().mkpath(folder.root()) || !folder.makeSkeleton())
        return 2;
    const QString afc = folder.afcRoot() + QLatin1Char('/');

    // 30 % audio, 25 % video, 15 % images in the library; 30 % PDF books.
    const int audio = candidates * 30 / 100, video = candidates * 25 / 100, images = candidates * 15 / 100;
    // Books take what the rounded-down shares leave, so the sum is exact: 101 candidates give 30,
    // 25, 15 and 31.
    const int books = candidates - audio - video - images;
    // One buffer per kind is reused for each of its files. At 10000 candidates the media come to
    // 2,000,000 KiB, about 1.9 GiB, and the cp reference needs as much again in the temporary
    // folder.
    const QByteArray audioBytes(192 * 1024, 'a'), videoBytes(512 * 1024, 'v'), imageBytes(96 * 1024, 'i');
    QList<QNDemoMedia::LibraryTrack> tracks;
    QElapsedTimer timer;
    timer.start();
    // The index decides both folder and name: 53 with "mp3" becomes
    // iTunes_Control/Music/F03/T00053.mp3. A track is listed only after its file has been written,
    // so the library made from this list names no file that failed.
    auto addTrack = [&](int i, const char* ext, const QByteArray& bytes) {
        const QString dirName = QStringLiteral("iTunes_Control/Music/F%1").arg(i % 50, 2, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("T%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(ext));
        QDir().mkpath(afc + dirName);
        if (!writeBytes(afc + dirName + QLatin1Char('/') + name, bytes))
            return false;
        tracks.append({QStringLiteral("Track %1").arg(i), dirName, name, bytes.size(), 1773519300 + i, 1773519300 + i});
        return true;
    };
    // The counter runs on through the three loops, which keeps track numbers unique across kinds.
    // By default audio takes 0 to 2999, video 3000 to 5499 and images 5500 to 6999.
    int n = 0;
    for (int i = 0; i < audio; ++i)
        if (!addTrack(n++, "mp3", audioBytes))
            return 2;
    for (int i = 0; i < video; ++i)
        if (!addTrack(n++, "m4v", videoBytes))
            return 2;
    for (int i = 0; i < images; ++i)
        if (!addTrack(n++, "jpg", imageBytes))
            return 2;
    if (!QNDemoMedia::writeMediaLibrary(afc + QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb"), tracks))
        return 2;
    QVariantList bookList;
    QDir().mkpath(afc + QStringLiteral("Books"));
    for (int i = 0; i < books; ++i) {
        const QString name = QStringLiteral("B%1.pdf").arg(i, 5, 10, QLatin1Char('0'));
        // Every tenth book is encrypted: its record gets the placeholder.
        const QString title = QStringLiteral("Book %1").arg(i);
        const QByteArray bytes = i % 10 == 9 ? QNDemoMedia::encryptedPdf(title, "pw", "owner") : QNDemoMedia::pdf(title);
        if (!writeBytes(afc + QStringLiteral("Books/") + name, bytes))
            return 2;
        // The path is the bare file name, because the list is stored in the same Books folder as
        // the PDFs.
        bookList.append(QVariantMap{{QStringLiteral("Extension"), QStringLiteral("pdf")},
                                    {QStringLiteral("Path"), name},
                                    {QStringLiteral("Name"), title}});
    }
    if (!platform::plist::toFile(QVariantMap{{QStringLiteral("Books"), bookList}}, afc + QStringLiteral("Books/Books.plist"),
                                 platform::plist::Format::Binary))
        return 2;
    QJsonObject device{{QStringLiteral("UniqueDeviceID"), QStringLiteral("bench")},
                       {QStringLiteral("DeviceName"), QStringLiteral("Bench")},
                       {QStringLiteral("Trusted"), true},
                       {QStringLiteral("Apps"), QJsonArray()}};
    if (!folder.writeDevice(device))
        return 2;
    std::printf("device made: %lld ms\n", static_cast<long long>(timer.elapsed()));
    std::printf("candidates: %d\n", candidates);

    // Reference: cp -r of the same files.
    const QString cpTarget = work.filePath(QStringLiteral("cp-copy"));
    timer.restart();
    // The target must not exist yet: cp -r would otherwise put the source folder inside it instead
    // of making the target the copy. The time includes starting the process.
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), folder.afcRoot(), cpTarget}) != 0)
        return 3;
    const qint64 cpMs = timer.elapsed();

    // The scan: library and books, then the thumbnails the rows ask for.
    QNPelmaraDelegate::setDefaultPelmaraDelegate(std::make_shared<QNSimulatedDevice>(folder.root()));
    QNBackupCleaner::setDefaultBackupCleaner(std::make_shared<QNSqliteBackupCleaner>());
    QNScanParseContext context;
    context.scratchRoot = work.filePath(QStringLiteral("scratch/photos/"));
    auto& queue = platform::media::ThumbnailQueue::shared();
    // The submitted count can be compared with a snapshot taken before the scan, but a peak cannot
    // be subtracted, so it is reset instead.
    queue.resetPeak();
    const auto before = queue.stats();
    timer.restart();
    const auto media = QNLargeFileParser::parseLargeFiles_mediaLib(context);
    // This and the next two readings share one start, and the report subtracts them. Readings of
    // 400, 1000 and 2500 ms would mean 400 for the library, 600 for the books and 1500 for the
    // thumbnails.
    const qint64 mediaMs = timer.elapsed();
    const auto pdfs = QNLargeFileParser::parseLargeFiles_pdf(context);
    const qint64 readMs = timer.elapsed();
    // The passes do not wait for jobs to finish, so a later pass can ask a record again while its
    // thumbnail is still pending. The jobs-per-record figure shows whether such repeats start
    // extra work; 1.00 means one job for each record on average.
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& record : pdfs)
            if (!record->isPreparedThumbImage())
                record->checkNeededInfoAsynchronously();
    // The queue must be idle before the clock is read and the records are counted, or unfinished
    // thumbnails would be missing from both.
    queue.waitUntilIdle();
    const qint64 scanMs = timer.elapsed();
    const auto after = queue.stats();

    quint64 jobs = 0, withThumb = 0;
    for (const auto& record : pdfs) {
        jobs += record->thumbnailJobsStarted();
        withThumb += record->thumbImgFilePath().isEmpty() ? 0 : 1;
    }
    std::printf("records: %lld\n", static_cast<long long>(media.size() + pdfs.size()));
    std::printf("pdf records: %lld\n", static_cast<long long>(pdfs.size()));
    std::printf("thumbnails made: %llu\n", static_cast<unsigned long long>(withThumb));
    std::printf("media library read: %lld ms\n", static_cast<long long>(mediaMs));
    std::printf("book list read and copied: %lld ms\n", static_cast<long long>(readMs - mediaMs));
    std::printf("thumbnails after the read: %lld ms\n", static_cast<long long>(scanMs - readMs));
    std::printf("scan with thumbnails: %lld ms\n", static_cast<long long>(scanMs));
    std::printf("cp -r: %lld ms\n", static_cast<long long>(cpMs));
    std::printf("thumbnail threads: %d\n", platform::media::ThumbnailQueue::threadCount());
    std::printf("peak thumbnail jobs at once: %d\n", after.peakRunning);
    std::printf("thumbnail jobs: %llu\n", static_cast<unsigned long long>(after.submitted - before.submitted));
    std::printf("thumbnail jobs per record: %.2f\n", pdfs.isEmpty() ? 0.0 : double(jobs) / double(pdfs.size()));
    // This peak belongs to the whole process, so it includes generating the device and its
    // buffers, but not the separate cp process.
    std::printf("peak memory: %lld KiB\n", static_cast<long long>(peakMemoryKiB()));
    // Times are whole milliseconds, so a very quick cp could read as 0; the ratio is then printed
    // as 0.00.
    std::printf("ratio scan/cp: %.2f\n", cpMs > 0 ? double(scanMs) / double(cpMs) : 0.0);
    // Clearing the defaults here lets go of the device and cleaner while the application and the
    // work folder still exist, not during static destruction.
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    return 0;
}
