// The search step of the private-data flow over a large backup: 200,000
// messages in 2,000 conversations and 50,000 photos. Measures the searches
// (reading the rows into records, as the backup cleaner does) and the
// grouping into conversations and date groups, side by side, plus the
// grouping by a linear search of the keys met so far for comparison.
//
//   bench_grouping [messages] [conversations] [photos]
//
// The message and photo stores are small SQLite databases made here in a
// private temporary folder, with the columns the grouping reads.

#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool makeStores(const QString& folder, int messages, int conversations, int photos) {
    QNSqliteDatabase db;
    if (!db.create(folder + "/sms.db"))
        return false;
    db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, date TEXT, chat_id INTEGER, "
            "chat_identifier TEXT)");
    db.begin();
    auto insert = db.prepare("INSERT INTO message (text, date, chat_id, chat_identifier) VALUES (?, ?, ?, ?)");
    for (int i = 0; i < messages; ++i) {
        // Conversations interleave, as a real store's rows do.
        const int chat = (i * 7919) % conversations;
        insert.bind(1, QStringLiteral("message %1 of a longer text").arg(i))
            .bind(2, QStringLiteral("2024-%1-%2 10:%3").arg(1 + i % 12).arg(1 + i % 28).arg(i % 60))
            .bind(3, qint64(chat))
            .bind(4, QStringLiteral("+1555%1").arg(chat, 6, 10, QLatin1Char('0')));
        if (!insert.run())
            return false;
        insert.reset();
    }
    db.exec("CREATE TABLE photo (Z_PK INTEGER PRIMARY KEY, createDate TEXT)");
    auto photo = db.prepare("INSERT INTO photo (createDate) VALUES (?)");
    for (int i = 0; i < photos; ++i) {
        photo.bind(1, QStringLiteral("20%1-%2-%3 08:00:00")
                          .arg(10 + i % 14)
                          .arg(1 + (i / 28) % 12, 2, 10, QLatin1Char('0'))
                          .arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        if (!photo.run())
            return false;
        photo.reset();
    }
    return db.commit();
}

QNBackupRecordList searchMessages(const QString& folder) {
    QNBackupRecordList out;
    QNSqliteDatabase db;
    if (!db.open(folder + "/sms.db", QNSqliteDatabase::Mode::ReadOnly))
        return out;
    auto s = db.prepare("SELECT ROWID, text, date, chat_id, chat_identifier FROM message ORDER BY ROWID");
    while (s.step())
        out << std::make_shared<QNBackupRecord>(
            QStringLiteral("msg"), QVariantMap{{"ROWID", s.int64(0)}, {"text", s.text(1)}, {"messageDate", s.text(2)},
                                               {"chat_id", s.int64(3)}, {"chat_identifier", s.text(4)}});
    return out;
}

QNBackupRecordList searchPhotos(const QString& folder) {
    QNBackupRecordList out;
    QNSqliteDatabase db;
    if (!db.open(folder + "/sms.db", QNSqliteDatabase::Mode::ReadOnly))
        return out;
    auto s = db.prepare("SELECT Z_PK, createDate FROM photo ORDER BY Z_PK");
    while (s.step())
        out << std::make_shared<QNBackupRecord>(QStringLiteral("pveo"),
                                                QVariantMap{{"Z_PK", s.int64(0)}, {"createDate", s.text(1)}});
    return out;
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
    const int photos = argc > 3 ? std::atoi(argv[3]) : 50000;
    if (messages < 1 || conversations < 1 || photos < 0)
        return 2;
    QTemporaryDir folder;
    if (!folder.isValid() || !makeStores(folder.path(), messages, conversations, photos)) {
        std::fprintf(stderr, "cannot make the stores\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    const QNBackupRecordList found = searchMessages(folder.path());
    const QNBackupRecordList foundPhotos = searchPhotos(folder.path());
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

    if (groups.size() != conversations || linearGroups != conversations) {
        std::fprintf(stderr, "unexpected groups: %lld\n", static_cast<long long>(groups.size()));
        return 1;
    }
    std::printf("messages: %d records\n", messages);
    std::printf("conversations: %lld groups\n", static_cast<long long>(groups.size()));
    std::printf("photos: %d records\n", photos);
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
