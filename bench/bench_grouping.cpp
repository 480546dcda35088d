// The search step of the private-data flow over a large backup: 200,000
// messages in 2,000 conversations and 50,000 photos and videos. Measures the
// backup cleaner's message and photo searches and the grouping of what they
// found into conversations and date groups, side by side, plus the grouping by
// a linear search of the keys met so far for comparison.
//
//   bench_grouping [messages] [conversations] [photos]
//
// The backup is generated here (the demo device's private data and photo
// library, written in the backup layout) in a private temporary folder.

#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "tools/QNBackupFolderWriter.h"
#include "tools/QNDemoPhotoLibrary.h"
#include "tools/QNDemoPrivateData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Keys looked up by a linear search of the keys met so far.
qsizetype linearGrouping(const QNBackupRecordList& records) {
    QStringList keys;
    QList<QNBackupRecordList> groups;
    for (const auto& r : records) {
        if (r->stringValue("text").isEmpty())
            continue;
        const QString key = r->value("chat_id").toString();
        const qsizetype at = keys.indexOf(key);
        if (at < 0) {
            keys << key;
            groups << QNBackupRecordList{r};
        } else {
            groups[at] << r;
        }
    }
    return groups.size();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int conversations = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int photos = argc > 3 ? std::atoi(argv[3]) : QNDemoPhotoLibrary::kMaxPhotoCount;
    if (messages < 1 || conversations < 1 || photos < 1)
        return 2;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    QNDemoPrivateData::Options options;
    options.messages = messages;
    options.conversations = conversations;
    const QString domains = folder.filePath(QStringLiteral("domains"));
    const QString backup = folder.filePath(QStringLiteral("backup"));
    QString error;
    if (!QNDemoPrivateData::writeDomains(domains, options, &error) ||
        !QNDemoPhotoLibrary::write(domains + QStringLiteral("/CameraRollDomain/Media"),
                                   std::clamp(photos, QNDemoPhotoLibrary::caseCount(), QNDemoPhotoLibrary::kMaxPhotoCount),
                                   &error) ||
        !QNBackupFolderWriter::write(domains, backup, {}, &error)) {
        std::fprintf(stderr, "bench_grouping: %s\n", qPrintable(error));
        return 1;
    }

    QNSqliteBackupCleaner cleaner;
    cleaner.updateBackupRootDirPath(backup);
    QElapsedTimer clock;
    clock.start();
    const QNBackupRecordList found = cleaner.searchMessage();
    const QNBackupRecordList foundPhotos = cleaner.searchPhotoVideo();
    const qint64 searchMs = clock.elapsed();

    clock.restart();
    QNConversationGroupList groups;
    QNDateGroupList attachments;
    QNPrepardEraseData::buildTxtDatas(found, groups, attachments);
    const qint64 messageGroupingMs = clock.elapsed();
    const QNDateGroupListRef days = QNPrepardEraseData::buildPhotoDatas(foundPhotos);
    const qint64 groupingMs = clock.elapsed();

    // The floor: only reading the two getters the message grouping needs.
    clock.restart();
    qsizetype withText = 0;
    for (const auto& r : found)
        withText += (!r->stringValue("text").isEmpty() && r->value("chat_id").isValid()) ? 1 : 0;
    const qint64 readsMs = clock.elapsed();

    clock.restart();
    const qsizetype linearGroups = linearGrouping(found);
    const qint64 linearMs = clock.elapsed();

    if (groups.isEmpty() || linearGroups != groups.size()) {
        std::fprintf(stderr, "bench_grouping: unexpected groups: %lld and %lld\n", static_cast<long long>(groups.size()),
                     static_cast<long long>(linearGroups));
        return 1;
    }
    std::printf("messages: %lld records\n", static_cast<long long>(found.size()));
    std::printf("conversations: %lld groups\n", static_cast<long long>(groups.size()));
    std::printf("photos: %lld records\n", static_cast<long long>(foundPhotos.size()));
    std::printf("photo_days: %lld groups\n", static_cast<long long>(days ? days->size() : 0));
    std::printf("search: %lld ms\n", static_cast<long long>(searchMs));
    std::printf("grouping: %lld ms\n", static_cast<long long>(groupingMs));
    std::printf("grouping_messages: %lld ms\n", static_cast<long long>(messageGroupingMs));
    std::printf("getter_reads_messages: %lld ms (%lld with text)\n", static_cast<long long>(readsMs),
                static_cast<long long>(withText));
    std::printf("grouping_linear_lookup: %lld ms\n", static_cast<long long>(linearMs));
    std::printf("peak_memory: %ld KiB\n", peakKiB());
    std::printf("ratio grouping/search: %.3f\n",
                searchMs > 0 ? static_cast<double>(groupingMs) / static_cast<double>(searchMs) : 0.0);
    return 0;
}
