#include "tools/QNDemoPrivateData.h"

#include "frameworks/QNBackupCleaner/QNBackupFormats.h"
#include "frameworks/QNBackupCleaner/QNBinaryCookies.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QTimeZone>

#include <functional>

namespace QNDemoPrivateData {

namespace {

namespace F = QNBackupFormats;

const char* const kNames[] = {"Maya Lindqvist", "Jonas Berg", "Aiko Tanaka", "Luis Ortega", "Priya Raman",
                              "Tom Whitaker", "Sofia Marchetti", "Kwame Mensah", "Elena Petrova", "Noah Fischer",
                              "Hana Kim", "Omar Haddad", "Grace O'Neill", "Mateo Silva", "Ingrid Holm", "Ravi Patel"};
const char* const kPhrases[] = {
    "Running ten minutes late, sorry!", "Did you get the tickets for Saturday?", "Can you pick up milk on the way?",
    "Happy birthday!! Have a great day", "The meeting moved to 3pm, room 4B", "Look at this view from the ridge",
    "Call me when you land", "I left the keys under the blue pot", "Dinner at ours on Friday?",
    "The code for the gate is the usual one", "Thanks for yesterday, it was lovely", "On my way now",
    "Don't forget the dentist tomorrow at 9", "Sent you the draft, tell me what you think",
    "Are we still on for the run at 7?", "My new number, save it please", "Train is delayed again",
    "Got the job!!!", "Can you water the plants while I'm away?", "Photos from the weekend coming up"};
constexpr int kNameCount = int(sizeof kNames / sizeof kNames[0]);
constexpr int kPhraseCount = int(sizeof kPhrases / sizeof kPhrases[0]);

QString name(int i) { return QString::fromUtf8(kNames[((i % kNameCount) + kNameCount) % kNameCount]); }
QString phrase(int i) { return QString::fromUtf8(kPhrases[((i % kPhraseCount) + kPhraseCount) % kPhraseCount]); }
QString phone(int i) { return QStringLiteral("+4477009%1").arg(10000 + i * 37, 5, 10, QLatin1Char('0')); }

QDateTime base() { return QDateTime(QDate(2026, 9, 1), QTime(8, 30), QTimeZone::utc()); }

class Writer {
public:
    Writer(QString root, const Options& o) : root_(std::move(root)), o_(o) {}

    QString mark(const char* tag, int i, const QString& text) const
    {
        return o_.markTexts ? QStringLiteral("%1 [%2%3]").arg(text, QString::fromLatin1(tag)).arg(i) : text;
    }

    QString path(const QString& domain, const QString& rel) const { return root_ + QLatin1Char('/') + domain + QLatin1Char('/') + rel; }

    bool file(const QString& domain, const QString& rel, const QByteArray& bytes)
    {
        const QString p = path(domain, rel);
        if (!QDir().mkpath(QFileInfo(p).absolutePath()))
            return fail(p);
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return fail(p);
        return true;
    }

    // A fresh database with its schema; the caller fills it in one transaction.
    bool db(QNSqliteDatabase& d, const QString& domain, const QString& rel, const QStringList& schema)
    {
        const QString p = path(domain, rel);
        QDir().mkpath(QFileInfo(p).absolutePath());
        for (const QString& s : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
            QFile::remove(p + s);
        if (!d.create(p))
            return fail(p);
        // Generated data: no need to wait for the disk at every commit.
        d.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        for (const QString& s : schema)
            if (!d.exec(s))
                return fail(p + QStringLiteral(": ") + d.lastError());
        return d.begin() || fail(p);
    }

    bool done(QNSqliteDatabase& d, bool ok)
    {
        if (!ok || !d.commit()) {
            const QString e = d.lastError();
            d.rollback();
            d.close();
            return fail(e);
        }
        d.close();
        return true;
    }

    bool fail(const QString& what)
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("cannot write %1").arg(what);
        return false;
    }
    const QString& error() const { return error_; }
    const Options& options() const { return o_; }

private:
    QString root_;
    const Options& o_;
    QString error_;
};

// Runs one insert with the given values bound in order.
bool insert(QNSqliteDatabase::Statement& st, const QVariantList& values)
{
    st.reset();
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values.at(i);
        if (!v.isValid() || v.isNull())
            st.bindNull(i + 1);
        else if (v.typeId() == QMetaType::QByteArray)
            st.bind(i + 1, v.toByteArray());
        else if (v.typeId() == QMetaType::QString)
            st.bind(i + 1, v.toString());
        else if (v.typeId() == QMetaType::Double)
            st.bindReal(i + 1, v.toDouble());
        else
            st.bind(i + 1, v.toLongLong());
    }
    return st.run();
}

QByteArray picture(int seed, int w = 320, int h = 240, const char* format = "JPEG")
{
    QImage img(w, h, QImage::Format_RGB32);
    const QColor a = QColor::fromHsv((seed * 47) % 360, 120, 220);
    const QColor b = QColor::fromHsv((seed * 47 + 140) % 360, 160, 120);
    QPainter p(&img);
    p.fillRect(img.rect(), a);
    p.setBrush(b);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(w / 3 + seed % 40, h / 2), h / 4, h / 4);
    p.drawRect(w / 2, h / 3, w / 3, h / 2);
    p.end();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format, 85);
    return out;
}

QByteArray filler(qint64 size, int seed)
{
    QByteArray out(int(size), Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[int(i)] = char(x);
    }
    return out;
}

QString guid(const char* prefix, int i)
{
    return QStringLiteral("%1-%2-4C1E-9A2B-%3").arg(QString::fromLatin1(prefix)).arg(i, 8, 16, QLatin1Char('0')).arg(i * 7919, 12, 16, QLatin1Char('0')).toUpper();
}

// ---- messages -------------------------------------------------------------

bool writeMessages(Writer& w)
{
    const Options& o = w.options();
    const QString home = QStringLiteral("HomeDomain");
    // Older systems kept no attributed body and dated messages in seconds.
    const bool old = o.otherLayouts;
    QStringList schema = {
        QStringLiteral("CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key))"),
        QStringLiteral("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, "
                       "service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service))"),
        QStringLiteral("CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER, "
                       "state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT, "
                       "account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT, "
                       "group_id TEXT, is_filtered INTEGER DEFAULT 0, successful_query INTEGER, "
                       "last_read_message_timestamp INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, "
                       "replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT, "
                       "%1version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT, "
                       "account_guid TEXT, error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER, "
                       "is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, "
                       "is_read INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, "
                       "item_type INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, associated_message_guid TEXT)")
            .arg(old ? QString() : QStringLiteral("attributedBody BLOB, ")),
        QStringLiteral("CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, handle_id "
                       "INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id))"),
        QStringLiteral("CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, message_id "
                       "INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, %1PRIMARY KEY (chat_id, message_id))")
            .arg(old ? QString() : QStringLiteral("message_date INTEGER DEFAULT 0, ")),
        QStringLiteral("CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
                       "created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT, "
                       "transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT, "
                       "total_bytes INTEGER DEFAULT 0, is_sticker INTEGER DEFAULT 0, hide_attachment INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, "
                       "attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id))"),
        QStringLiteral("CREATE TABLE deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE sync_deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL, recordID TEXT)"),
        QStringLiteral("CREATE TABLE sync_deleted_chats (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL, recordID TEXT, timestamp INTEGER)"),
        QStringLiteral("CREATE TABLE sync_deleted_attachments (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL, recordID TEXT)"),
        QStringLiteral("CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id)"),
        QStringLiteral("CREATE INDEX message_attachment_join_idx_attachment_id ON message_attachment_join(attachment_id)"),
        QStringLiteral("CREATE INDEX message_attachment_join_idx_message_id ON message_attachment_join(message_id)"),
        QStringLiteral("CREATE INDEX message_idx_handle ON message(handle_id, date)"),
    };
    // Recently Deleted (newer systems): the message leaves its chat for the
    // recoverable join, and its text parts are kept beside it.
    if (!old)
        schema << QStringLiteral("CREATE TABLE chat_recoverable_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, message_id "
                                 "INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, delete_date INTEGER, ck_sync_state INTEGER DEFAULT 0, "
                                 "PRIMARY KEY (chat_id, message_id), CHECK (delete_date != 0))")
               << QStringLiteral("CREATE TABLE recoverable_message_part (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, message_id "
                                 "INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, part_index INTEGER, delete_date INTEGER, part_text BLOB "
                                 "NOT NULL, ck_sync_state INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id, part_index), CHECK (delete_date != 0))");
    if (o.deviceTriggers) {
        schema << QStringLiteral("CREATE TRIGGER after_delete_on_attachment AFTER DELETE ON attachment BEGIN "
                                 "SELECT delete_attachment_path(OLD.filename); END")
               << QStringLiteral("CREATE TRIGGER after_delete_on_chat_message_join AFTER DELETE ON chat_message_join BEGIN "
                                 "SELECT verify_chat(OLD.chat_id); END");
    }
    QNSqliteDatabase d;
    if (!w.db(d, home, QStringLiteral("Library/SMS/sms.db"), schema))
        return false;
    const bool wal = o.walOnlyMessages > 0;
    if (wal && !(d.commit() && d.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && d.begin()))
        return w.fail(QStringLiteral("sms.db wal"));

    const int chats = qMax(1, o.conversations);
    auto insHandle = d.prepare(QStringLiteral("INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id) VALUES (?1, ?2, 'gb', ?3, ?4)"));
    auto insChat = d.prepare(QStringLiteral("INSERT INTO chat (ROWID, guid, style, state, chat_identifier, service_name, display_name) VALUES (?1, ?2, ?3, 3, ?4, ?5, ?6)"));
    auto insChj = d.prepare(QStringLiteral("INSERT INTO chat_handle_join VALUES (?1, ?2)"));
    bool ok = true;
    for (int c = 0; c < chats && ok; ++c) {
        const QString service = c % 3 == 2 ? QStringLiteral("SMS") : QStringLiteral("iMessage");
        ok = insert(insHandle, {c + 1, phone(c), service, phone(c)}) &&
             insert(insChat, {c + 1, service + QStringLiteral(";-;") + phone(c), 45, phone(c), service,
                              c % 5 == 4 ? QVariant(name(c) + QStringLiteral(" & co")) : QVariant()}) &&
             insert(insChj, {c + 1, c + 1});
    }
    auto insMsg = d.prepare(QStringLiteral(
        "INSERT INTO message (ROWID, guid, text, handle_id, %1service, date, date_read, date_delivered, "
        "is_delivered, is_finished, is_from_me, is_read, is_sent, cache_has_attachments) "
        "VALUES (?1, ?2, ?3, ?4, %2?6, ?7, ?8, ?8, 1, 1, ?9, 1, ?9, ?10)")
                                .arg(old ? QString() : QStringLiteral("attributedBody, "), old ? QString() : QStringLiteral("?5, ")));
    auto insCmj = d.prepare(old ? QStringLiteral("INSERT INTO chat_message_join VALUES (?1, ?2)")
                                : QStringLiteral("INSERT INTO chat_message_join VALUES (?1, ?2, ?3)"));
    QNSqliteDatabase::Statement insRecoverable, insPart;
    if (!old) {
        insRecoverable = d.prepare(QStringLiteral("INSERT INTO chat_recoverable_message_join (chat_id, message_id, delete_date) VALUES (?1, ?2, ?3)"));
        insPart = d.prepare(QStringLiteral("INSERT INTO recoverable_message_part (chat_id, message_id, part_index, delete_date, part_text) "
                                           "VALUES (?1, ?2, 0, ?3, ?4)"));
    }
    const auto messageDate = [old](const QDateTime& t) { return old ? QVariant(qint64(F::toMacSeconds(t))) : QVariant(F::toMacNanoseconds(t)); };
    auto insAtt = d.prepare(QStringLiteral(
        "INSERT INTO attachment (ROWID, guid, created_date, filename, uti, mime_type, transfer_state, is_outgoing, "
        "transfer_name, total_bytes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 5, ?7, ?8, ?9)"));
    auto insMaj = d.prepare(QStringLiteral("INSERT INTO message_attachment_join VALUES (?1, ?2)"));

    const int total = qMax(0, o.messages);
    const int inWal = qMin(total, qMax(0, o.walOnlyMessages));
    int attachments = 0;
    const int attachmentLimit = 60;
    for (int i = 0; i < total && ok; ++i) {
        if (wal && i == total - inWal) {
            ok = d.commit() && d.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) &&
                 d.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")) && d.begin();
            if (!ok)
                break;
        }
        const int chat = i % chats;
        const bool fromMe = (i / chats) % 2 == 1;
        const QDateTime when = base().addSecs(qint64(i) * 97);
        const QString text = w.mark("m", i, phrase(i * 7 + chat));
        // Newer stores keep some texts only in the attributed body.
        const bool bodyOnly = !old && i % 9 == 4;
        const bool hasAttachment = i % 15 == 7 && attachments < attachmentLimit;
        ok = insert(insMsg, {i + 1, guid("MSG", i), bodyOnly ? QVariant() : QVariant(text), chat + 1,
                             F::makeAttributedBody(text), chat % 3 == 2 ? QStringLiteral("SMS") : QStringLiteral("iMessage"),
                             messageDate(when), messageDate(when.addSecs(30)), fromMe ? 1 : 0, hasAttachment ? 1 : 0});
        // A few messages sit in Recently Deleted.
        const bool recentlyDeleted = !old && i % 20 == 12;
        if (ok && recentlyDeleted)
            ok = insert(insRecoverable, {chat + 1, i + 1, messageDate(when.addDays(2))}) &&
                 insert(insPart, {chat + 1, i + 1, messageDate(when.addDays(2)), F::makeAttributedBody(text)});
        else if (ok)
            ok = old ? insert(insCmj, {chat + 1, i + 1}) : insert(insCmj, {chat + 1, i + 1, messageDate(when)});
        if (ok && hasAttachment) {
            const int a = ++attachments;
            const bool video = a % 4 == 0;
            const QString g = guid("ATT", a);
            const QString fileName = video ? QStringLiteral("IMG_%1.MOV").arg(4000 + a) : QStringLiteral("IMG_%1.jpeg").arg(4000 + a);
            const QString rel = QStringLiteral("Library/SMS/Attachments/%1/%2/%3/%4")
                                    .arg(a % 256, 2, 16, QLatin1Char('0'))
                                    .arg(a % 16, 2, 10, QLatin1Char('0'))
                                    .arg(g, fileName);
            const QByteArray bytes = video ? filler(96 * 1024 + a * 512, a) : picture(a);
            ok = w.file(QStringLiteral("MediaDomain"), rel, bytes) &&
                 insert(insAtt, {a, g, qint64(F::toMacSeconds(when)), QStringLiteral("~/") + rel,
                                 video ? QStringLiteral("com.apple.quicktime-movie") : QStringLiteral("public.jpeg"),
                                 video ? QStringLiteral("video/quicktime") : QStringLiteral("image/jpeg"), fromMe ? 1 : 0,
                                 fileName, bytes.size()}) &&
                 insert(insMaj, {i + 1, a});
        }
    }
    if (!ok)
        return w.done(d, false);
    if (!wal)
        return w.done(d, true);
    // Keep the last rows in the -wal: copy both files while the connection is
    // open (closing would fold the log into the database).
    if (!d.commit())
        return w.done(d, false);
    const QString p = w.path(home, QStringLiteral("Library/SMS/sms.db"));
    QFile::remove(p + QStringLiteral(".keep"));
    QFile::remove(p + QStringLiteral("-wal.keep"));
    const bool copied = QFile::copy(p, p + QStringLiteral(".keep")) && QFile::copy(p + QStringLiteral("-wal"), p + QStringLiteral("-wal.keep"));
    d.close();
    for (const QString& s : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(p + s);
    if (!copied || !QFile::rename(p + QStringLiteral(".keep"), p) || !QFile::rename(p + QStringLiteral("-wal.keep"), p + QStringLiteral("-wal")))
        return w.fail(p);
    return true;
}

// ---- calendar, calls ------------------------------------------------------

bool writeCalendar(Writer& w)
{
    QNSqliteDatabase d;
    if (!w.db(d, QStringLiteral("HomeDomain"), QStringLiteral("Library/Calendar/Calendar.sqlitedb"),
              {QStringLiteral("CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, store_id INTEGER, title TEXT, flags INTEGER, color TEXT, type TEXT)"),
               QStringLiteral("CREATE TABLE Location (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, address TEXT, latitude REAL, longitude REAL, item_owner_id INTEGER)"),
               QStringLiteral("CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT, location_id INTEGER, description TEXT, "
                              "start_date REAL, start_tz TEXT, end_date REAL, all_day INTEGER, calendar_id INTEGER, orig_item_id INTEGER DEFAULT 0, "
                              "status INTEGER, unique_identifier TEXT, entity_type INTEGER, due_date REAL, completion_date REAL, priority INTEGER DEFAULT 0)"),
               QStringLiteral("CREATE TABLE Alarm (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, trigger_date INTEGER, trigger_interval INTEGER, type INTEGER, calendaritem_owner_id INTEGER)"),
               QStringLiteral("CREATE TABLE Participant (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, entity_type INTEGER, type INTEGER, status INTEGER, "
                              "pending_status INTEGER, role INTEGER, identity_id INTEGER, owner_id INTEGER, external_rep BLOB, UUID TEXT, email TEXT, "
                              "phone_number TEXT, comment TEXT, is_self INTEGER)"),
               QStringLiteral("CREATE TABLE Recurrence (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, frequency INTEGER, interval INTEGER, week_start INTEGER, "
                              "count INTEGER, cached_end_date REAL, cached_end_date_tz TEXT, end_date REAL, specifier TEXT, owner_id INTEGER, "
                              "external_id TEXT, UUID TEXT)"),
               QStringLiteral("CREATE TABLE ExceptionDate (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, date REAL, owner_id INTEGER)"),
               QStringLiteral("CREATE TABLE Identity (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, display_name TEXT, address TEXT, first_name TEXT, "
                              "last_name TEXT, UNIQUE(display_name, address, first_name, last_name))"),
               QStringLiteral("CREATE TABLE Attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, owner_id INTEGER, external_id TEXT, url TEXT, "
                              "flags INTEGER, UUID TEXT, file_id INTEGER)"),
               QStringLiteral("CREATE TABLE AttachmentFile (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT, format TEXT, filename TEXT, local_path "
                              "TEXT, file_size INTEGER, UUID TEXT)"),
               QStringLiteral("CREATE INDEX ParticipantOwner ON Participant(owner_id)")}))
        return false;
    const char* const events[] = {"Dentist", "Team offsite", "Flight to Lisbon", "Parents' evening", "Yoga",
                                  "Quarterly review", "Birthday dinner", "Car service", "Book club", "Half marathon"};
    const char* const places[] = {"Harbour Clinic", "Old Mill Conference Centre", "Terminal 2", "Northfield School",
                                  "Studio Nine", "Room 4B", "Trattoria Sole", "Bridge Street Garage", "The Reading Room",
                                  "City Park"};
    bool ok = d.exec(QStringLiteral("INSERT INTO Calendar (ROWID, title, type) VALUES (1, 'Home', 'local'), (2, 'Reminders', 'reminders')"));
    auto loc = d.prepare(QStringLiteral("INSERT INTO Location (ROWID, title, address, item_owner_id) VALUES (?1, ?2, ?3, ?4)"));
    auto item = d.prepare(QStringLiteral("INSERT INTO CalendarItem (ROWID, summary, location_id, description, start_date, end_date, all_day, "
                                         "calendar_id, unique_identifier, entity_type, due_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, ?9, ?10)"));
    auto alarm = d.prepare(QStringLiteral("INSERT INTO Alarm (trigger_interval, type, calendaritem_owner_id) VALUES (-900, 0, ?1)"));
    auto guest = d.prepare(QStringLiteral("INSERT INTO Participant (entity_type, type, status, role, owner_id, UUID, email, is_self, identity_id) "
                                          "VALUES (7, 1, 1, 1, ?1, ?2, ?3, 0, ?1)"));
    auto person = d.prepare(QStringLiteral("INSERT INTO Identity (ROWID, display_name, address) VALUES (?1, ?2, ?3)"));
    auto attachment = d.prepare(QStringLiteral("INSERT INTO Attachment (owner_id, UUID, file_id) VALUES (?1, ?2, ?1)"));
    auto attachmentFile = d.prepare(QStringLiteral("INSERT INTO AttachmentFile (ROWID, filename, file_size, UUID) VALUES (?1, ?2, 48213, ?3)"));
    // Reminders live in a store of their own since iOS 13; before, among the events.
    const bool remindersApart = !w.options().otherLayouts;
    struct Reminder {
        QString title, notes;
        double due;
    };
    QList<Reminder> reminders;
    auto repeat = d.prepare(QStringLiteral("INSERT INTO Recurrence (frequency, interval, week_start, count, owner_id, UUID) VALUES (2, 1, 2, 0, ?1, ?2)"));
    auto skipped = d.prepare(QStringLiteral("INSERT INTO ExceptionDate (date, owner_id) VALUES (?1, ?2)"));
    for (int i = 0; i < 10 && ok; ++i) {
        const bool reminder = i % 4 == 3;
        const double start = F::toMacSeconds(base().addDays(i * 3).addSecs(3600 * (i % 8)));
        const QString note = w.mark("cn", i, QStringLiteral("Bring the %1").arg(i % 2 ? QStringLiteral("forms") : QStringLiteral("charger")));
        if (reminder && remindersApart) {
            reminders.append({w.mark("c", i, QString::fromUtf8(events[i])), note, start});
            continue;
        }
        ok = insert(loc, {i + 1, QString::fromUtf8(places[i]), QStringLiteral("%1 High Street").arg(10 + i), i + 1}) &&
             insert(item, {i + 1, w.mark("c", i, QString::fromUtf8(events[i])), reminder ? QVariant() : QVariant(i + 1), note,
                           reminder ? QVariant() : QVariant(start), reminder ? QVariant() : QVariant(start + 3600),
                           reminder ? 2 : 1, guid("CAL", i), reminder ? 3 : 2, reminder ? QVariant(start) : QVariant()}) &&
             insert(alarm, {i + 1});
        // Events have their guests; every other one repeats weekly, with a week left out.
        if (ok && !reminder) {
            const QString address = w.mark("ce", i, QStringLiteral("%1@example.net").arg(name(i).section(QLatin1Char(' '), 0, 0).toLower()));
            ok = insert(person, {i + 1, w.mark("c", i, name(i)), QStringLiteral("mailto:") + address}) &&
                 insert(guest, {i + 1, guid("GUEST", i), address}) && insert(attachmentFile, {i + 1, w.mark("c", i, QStringLiteral("agenda.pdf")), guid("AF", i)}) &&
                 insert(attachment, {i + 1, guid("ATT", i)});
        }
        if (ok && !reminder && i % 2 == 0)
            ok = insert(repeat, {i + 1, guid("RRULE", i)}) && insert(skipped, {start + 7 * 86400, i + 1});
    }
    if (!w.done(d, ok) || !remindersApart)
        return ok && w.error().isEmpty();

    // The reminders store (iOS 16+ layout): lists, reminders and their alarms.
    if (!w.db(d, QStringLiteral("HomeDomain"), QStringLiteral("Library/Reminders/Container_v1/Stores/Data-6E1C4F0A-3B2D-4C5E-8F7A-9D0B1C2E3F40.sqlite"),
              {QStringLiteral("CREATE TABLE ZREMCDBASELIST ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZMARKEDFORDELETION INTEGER, "
                              "ZNAME VARCHAR, ZCKIDENTIFIER VARCHAR )"),
               QStringLiteral("CREATE TABLE ZREMCDREMINDER ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCOMPLETED INTEGER, ZFLAGGED INTEGER, "
                              "ZMARKEDFORDELETION INTEGER, ZPRIORITY INTEGER, ZLIST INTEGER, ZPARENTREMINDER INTEGER, ZCOMPLETIONDATE TIMESTAMP, "
                              "ZCREATIONDATE TIMESTAMP, ZDUEDATE TIMESTAMP, ZLASTMODIFIEDDATE TIMESTAMP, ZCKIDENTIFIER VARCHAR, ZNOTES VARCHAR, "
                              "ZTITLE VARCHAR )"),
               QStringLiteral("CREATE TABLE ZREMCDOBJECT ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZREMINDER INTEGER, "
                              "ZMARKEDFORDELETION INTEGER, ZCKIDENTIFIER VARCHAR, ZNAME VARCHAR )"),
               QStringLiteral("CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER)")}))
        return false;
    ok = d.exec(QStringLiteral("INSERT INTO Z_PRIMARYKEY VALUES (24, 'REMCDBaseList', 0, 1), (31, 'REMCDReminder', 0, 3), (4, 'REMCDAlarm', 0, 3)")) &&
         d.exec(QStringLiteral("INSERT INTO ZREMCDBASELIST VALUES (1, 24, 1, 0, 'Reminders', 'LIST-1')"));
    auto remind = d.prepare(QStringLiteral("INSERT INTO ZREMCDREMINDER (Z_PK, Z_ENT, Z_OPT, ZCOMPLETED, ZFLAGGED, ZMARKEDFORDELETION, ZLIST, ZCREATIONDATE, "
                                           "ZDUEDATE, ZCKIDENTIFIER, ZNOTES, ZTITLE) VALUES (?1, 31, 1, 0, 0, 0, 1, ?2, ?2, ?3, ?4, ?5)"));
    // Each reminder's alarm names it.
    auto alarmOf = d.prepare(QStringLiteral("INSERT INTO ZREMCDOBJECT (Z_PK, Z_ENT, Z_OPT, ZREMINDER, ZCKIDENTIFIER, ZNAME) VALUES (?1, 4, 1, ?1, ?2, ?3)"));
    for (int r = 0; r < reminders.size() && ok; ++r)
        ok = insert(remind, {r + 1, reminders[r].due, guid("REM", r), reminders[r].notes, reminders[r].title}) &&
             insert(alarmOf, {r + 1, guid("ALARM", r), reminders[r].title});
    return w.done(d, ok);
}

bool writeCallHistory(Writer& w)
{
    QNSqliteDatabase d;
    if (!w.db(d, QStringLiteral("HomeDomain"), QStringLiteral("Library/CallHistoryDB/CallHistory.storedata"),
              {QStringLiteral("CREATE TABLE ZCALLRECORD ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER, "
                              "ZCALLTYPE INTEGER, ZDISCONNECTED_CAUSE INTEGER, ZFACE_TIME_DATA INTEGER, ZNUMBER_AVAILABILITY INTEGER, "
                              "ZORIGINATED INTEGER, ZREAD INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZDEVICE_ID VARCHAR, "
                              "ZISO_COUNTRY_CODE VARCHAR, ZLOCATION VARCHAR, ZNAME VARCHAR, ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR )"),
               QStringLiteral("CREATE TABLE ZHANDLE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZTYPE INTEGER, ZNORMALIZEDVALUE VARCHAR, "
                              "ZVALUE VARCHAR )"),
               QStringLiteral("CREATE TABLE Z_2REMOTEPARTICIPANTHANDLES ( Z_2REMOTEPARTICIPANTCALLS INTEGER, Z_3REMOTEPARTICIPANTHANDLES INTEGER, "
                              "PRIMARY KEY (Z_2REMOTEPARTICIPANTCALLS, Z_3REMOTEPARTICIPANTHANDLES) )"),
               QStringLiteral("CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER)"),
               QStringLiteral("CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB)")}))
        return false;
    bool ok = d.exec(QStringLiteral("INSERT INTO Z_PRIMARYKEY VALUES (2, 'CallRecord', 0, 14), (3, 'Handle', 0, 14)"));
    // Each call's number also in a handle row of its own, joined to the call.
    auto handle = d.prepare(QStringLiteral("INSERT INTO ZHANDLE VALUES (?1, 3, 1, 2, ?2, ?2)"));
    auto joined = d.prepare(QStringLiteral("INSERT INTO Z_2REMOTEPARTICIPANTHANDLES VALUES (?1, ?1)"));
    auto st = d.prepare(QStringLiteral("INSERT INTO ZCALLRECORD (Z_PK, Z_ENT, Z_OPT, ZANSWERED, ZCALLTYPE, ZORIGINATED, ZREAD, ZDATE, ZDURATION, "
                                       "ZADDRESS, ZISO_COUNTRY_CODE, ZSERVICE_PROVIDER, ZUNIQUE_ID) VALUES (?1, 2, 1, ?2, 1, ?3, 1, ?4, ?5, ?6, 'gb', "
                                       "'com.apple.Telephony', ?7)"));
    for (int i = 0; i < 14 && ok; ++i) {
        const bool out = i % 3 == 0;
        const bool missed = i % 5 == 2;
        // Real stores keep the number as bytes.
        const QByteArray number = w.mark("p", i, phone(i * 3 + 1)).toUtf8();
        ok = insert(st, {i + 1, missed ? 0 : 1, out ? 1 : 0, F::toMacSeconds(base().addDays(i).addSecs(i * 1800)),
                         missed ? 0.0 : double(30 + i * 47), number, guid("CALL", i)}) &&
             insert(handle, {i + 1, QString::fromUtf8(number)}) && insert(joined, {i + 1});
    }
    return w.done(d, ok);
}

// ---- Safari ---------------------------------------------------------------

bool writeSafari(Writer& w)
{
    const char* const sites[] = {"https://news.example.org/world/2026/09/storm-update", "https://www.example-recipes.com/lemon-tart",
                                 "https://maps.example.net/route?to=harbour", "https://shop.example.com/cart",
                                 "https://forum.example.io/t/router-setup/4411", "https://bank.example.co.uk/login",
                                 "https://tickets.example.com/events/4471", "https://wiki.example.org/Puffin",
                                 "https://flights.example.com/LIS/2026-10-12", "https://clinic.example.health/appointments"};
    const char* const titles[] = {"Storm update – live", "Lemon tart recipe", "Route to the harbour", "Your basket",
                                  "Router setup help", "Online banking", "Autumn concert tickets", "Puffin – Wiki",
                                  "Flights to Lisbon", "Book an appointment"};
    // Newer systems keep the history and cookies in the browser's app domain.
    const QString browser = w.options().otherLayouts ? QStringLiteral("AppDomain-com.apple.mobilesafari") : QStringLiteral("HomeDomain");
    QNSqliteDatabase d;
    bool ok = true;
    // The main profile's history and, since iOS 17, one per further profile:
    // items 0-6 in the first, 7-9 in a "Work" profile.
    for (const auto& [rel, first, last] : {std::tuple{QStringLiteral("Library/Safari/History.db"), 0, 7},
                                           std::tuple{QStringLiteral("Library/Safari/Profiles/5B0E2C7A-1D7E-4E8B-9C8F-2A6E11D0F3B4/History.db"), 7, 10}}) {
        if (!w.db(d, browser, rel,
                  {QStringLiteral("CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT,url TEXT NOT NULL UNIQUE,domain_expansion TEXT NULL,"
                                  "visit_count INTEGER NOT NULL,daily_visit_counts BLOB NOT NULL,weekly_visit_counts BLOB NULL,autocomplete_triggers BLOB NULL,"
                                  "should_recompute_derived_visit_counts INTEGER NOT NULL,visit_count_score INTEGER NOT NULL)"),
                   QStringLiteral("CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT,history_item INTEGER NOT NULL REFERENCES "
                                  "history_items(id) ON DELETE CASCADE,visit_time REAL NOT NULL,title TEXT NULL,load_successful BOOLEAN NOT NULL DEFAULT 1,"
                                  "http_non_get BOOLEAN NOT NULL DEFAULT 0,synthesized BOOLEAN NOT NULL DEFAULT 0,redirect_source INTEGER NULL UNIQUE "
                                  "REFERENCES history_visits(id) ON DELETE CASCADE,redirect_destination INTEGER NULL UNIQUE REFERENCES history_visits(id) "
                                  "ON DELETE CASCADE,origin INTEGER NOT NULL DEFAULT 0,generation INTEGER NOT NULL DEFAULT 0,attributes INTEGER NOT NULL "
                                  "DEFAULT 0,score INTEGER NOT NULL DEFAULT 0)"),
                   QStringLiteral("CREATE TABLE history_tombstones (id INTEGER PRIMARY KEY AUTOINCREMENT,start_time REAL NOT NULL,end_time REAL NOT NULL,"
                                  "url TEXT,generation INTEGER NOT NULL DEFAULT 0)"),
                   QStringLiteral("CREATE TABLE metadata (key TEXT NOT NULL UNIQUE, value)"),
                   QStringLiteral("CREATE INDEX history_visits__last_visit ON history_visits (history_item, visit_time DESC, synthesized ASC)")}))
            return false;
        auto item = d.prepare(QStringLiteral("INSERT INTO history_items VALUES (?1, ?2, NULL, ?3, x'00', NULL, NULL, 0, ?3)"));
        auto visit = d.prepare(QStringLiteral("INSERT INTO history_visits (id, history_item, visit_time, title, redirect_source, redirect_destination) "
                                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
        int v = 0;
        for (int i = first; i < last && ok; ++i) {
            const QString url = w.options().markTexts ? QStringLiteral("%1?h%2").arg(QString::fromUtf8(sites[i])).arg(i) : QString::fromUtf8(sites[i]);
            ok = insert(item, {i + 1, url, 1 + i % 3});
            for (int k = 0; k <= i % 3 && ok; ++k) {
                ++v;
                ok = insert(visit, {v, i + 1, F::toMacSeconds(base().addDays(i).addSecs(k * 600)), w.mark("h", i, QString::fromUtf8(titles[i])),
                                    QVariant(), QVariant()});
            }
        }
        // One redirect between two items, as a login page makes.
        ok = ok && d.exec(QStringLiteral("UPDATE history_visits SET redirect_destination = (SELECT min(id) FROM history_visits WHERE history_item = 7) "
                                         "WHERE id = (SELECT min(id) FROM history_visits WHERE history_item = 6)")) &&
             d.exec(QStringLiteral("UPDATE history_visits SET redirect_source = (SELECT min(id) FROM history_visits WHERE history_item = 6) "
                                   "WHERE id = (SELECT min(id) FROM history_visits WHERE history_item = 7)"));
        if (!w.done(d, ok))
            return false;
    }

    // Cookies.
    QList<QNBinaryCookies::Cookie> cookies;
    const char* const domains[] = {".example.org", "news.example.org", ".example-recipes.com", "shop.example.com",
                                   ".bank.example.co.uk", ".tickets.example.com", ".example.net", "forum.example.io"};
    for (int i = 0; i < 8; ++i) {
        QNBinaryCookies::Cookie c;
        c.domain = QString::fromUtf8(domains[i]);
        c.name = i % 2 ? QStringLiteral("session") : QStringLiteral("_ga");
        c.path = QStringLiteral("/");
        c.value = w.mark("k", i, QStringLiteral("GA1.2.%1.17%2").arg(1000 + i * 77).arg(i));
        c.flags = i % 2 ? 5 : 0;
        c.created = base().addDays(i);
        c.expires = base().addDays(365 + i);
        cookies.append(c);
    }
    if (!w.file(browser, QStringLiteral("Library/Cookies/Cookies.binarycookies"), QNBinaryCookies::build(cookies, 3)))
        return false;

    // Cache of the browser: the home domain's copy, which backups keep (app
    // domains' caches are left out of a backup).
    const QString cacheDir = QStringLiteral("Library/Caches/com.apple.mobilesafari/");
    const QString home = QStringLiteral("HomeDomain");
    if (!w.db(d, home, cacheDir + QStringLiteral("Cache.db"),
              {QStringLiteral("CREATE TABLE cfurl_cache_schema_version(schema_version INTEGER)"),
               QStringLiteral("CREATE TABLE cfurl_cache_response(entry_ID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, version INTEGER, hash_value "
                              "INTEGER, storage_policy INTEGER, request_key TEXT UNIQUE, time_stamp NOT NULL DEFAULT CURRENT_TIMESTAMP, partition TEXT)"),
               QStringLiteral("CREATE TABLE cfurl_cache_blob_data(entry_ID INTEGER PRIMARY KEY, response_object BLOB, request_object BLOB, "
                              "proto_props BLOB, user_info BLOB)"),
               QStringLiteral("CREATE TABLE cfurl_cache_receiver_data(entry_ID INTEGER PRIMARY KEY, isDataOnFS INTEGER, receiver_data BLOB)"),
               QStringLiteral("CREATE INDEX request_key_index ON cfurl_cache_response(request_key)")}))
        return false;
    ok = d.exec(QStringLiteral("INSERT INTO cfurl_cache_schema_version VALUES (202)"));
    auto resp = d.prepare(QStringLiteral("INSERT INTO cfurl_cache_response VALUES (?1, 0, ?2, 0, ?3, ?4, NULL)"));
    auto blob = d.prepare(QStringLiteral("INSERT INTO cfurl_cache_blob_data VALUES (?1, ?2, ?3, NULL, NULL)"));
    auto recv = d.prepare(QStringLiteral("INSERT INTO cfurl_cache_receiver_data VALUES (?1, ?2, ?3)"));
    for (int i = 0; i < 10 && ok; ++i) {
        const QString url = QStringLiteral("%1/assets/%2.%3").arg(QString::fromUtf8(sites[i]).section(QLatin1Char('/'), 0, 2)).arg(w.mark("ca", i, QStringLiteral("app")).replace(QLatin1Char(' '), QLatin1Char('_'))).arg(i % 2 ? QStringLiteral("js") : QStringLiteral("png"));
        const bool onFs = i % 3 == 1;
        const QString fsName = guid("FS", i);
        const QByteArray body = i % 2 ? filler(2048 + i * 100, i) : picture(60 + i, 64, 64, "PNG");
        ok = insert(resp, {i + 1, 100000 + i, url, base().addDays(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}) &&
             insert(blob, {i + 1, QByteArray("response:") + url.toUtf8(), QByteArray("request:") + url.toUtf8()}) &&
             insert(recv, {i + 1, onFs ? 1 : 0, onFs ? fsName.toUtf8() : body});
        if (ok && onFs)
            ok = w.file(home, cacheDir + QStringLiteral("fsCachedData/") + fsName, body);
    }
    return w.done(d, ok);
}

// ---- notes ----------------------------------------------------------------

bool writeNotes(Writer& w)
{
    const QString domain = QStringLiteral("AppDomainGroup-group.com.apple.notes");
    // Older stores keep a note's title and dates in the columns without a
    // number and their files flat; newer ones (iOS 15+) fill ZCREATIONDATE3
    // beside an empty ZCREATIONDATE1, and (iOS 17+) keep media and previews in
    // generation folders.
    const bool old = w.options().otherLayouts;
    QNSqliteDatabase d;
    if (!w.db(d, domain, QStringLiteral("NoteStore.sqlite"),
              {QStringLiteral("CREATE TABLE ZICCLOUDSYNCINGOBJECT ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZMARKEDFORDELETION "
                              "INTEGER, ZNOTE INTEGER, ZNOTEDATA INTEGER, ZFOLDER INTEGER, ZMEDIA INTEGER, ZATTACHMENT INTEGER, ZPARENTATTACHMENT "
                              "INTEGER, ZACCOUNT INTEGER, ZCREATIONDATE TIMESTAMP, %1ZMODIFICATIONDATE TIMESTAMP, "
                              "%2ZIDENTIFIER VARCHAR, ZTITLE VARCHAR, %3ZTITLE2 VARCHAR, ZSNIPPET "
                              "VARCHAR, ZTYPEUTI VARCHAR, ZFILENAME VARCHAR, ZSUMMARY VARCHAR, ZWIDTH FLOAT, ZHEIGHT FLOAT, ZSCALE INTEGER%4 )")
                   .arg(old ? QString() : QStringLiteral("ZCREATIONDATE1 TIMESTAMP, ZCREATIONDATE3 TIMESTAMP, "),
                        old ? QString() : QStringLiteral("ZMODIFICATIONDATE1 TIMESTAMP, "), old ? QString() : QStringLiteral("ZTITLE1 VARCHAR, "),
                        old ? QString() : QStringLiteral(", ZGENERATION VARCHAR, ZGENERATION1 VARCHAR")),
               QStringLiteral("CREATE TABLE ZICNOTEDATA ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNOTE INTEGER, ZDATA BLOB )"),
               QStringLiteral("CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER)"),
               QStringLiteral("CREATE INDEX ZICCLOUDSYNCINGOBJECT_ZNOTE_INDEX ON ZICCLOUDSYNCINGOBJECT (ZNOTE)")}))
        return false;
    const char* const titles[] = {"Shopping list", "Wi-Fi at the cottage", "Gift ideas", "Trip packing", "Recipe: dal",
                                  "Meeting notes 12 Sep", "Books to read", "Garden plan"};
    const char* const bodies[] = {"eggs, flour, lemons, butter", "network Cottage-5G, key on the fridge", "scarf for Maya, vinyl for Tom",
                                  "passport, adapters, sun cream", "red lentils, cumin, garlic, ginger", "budget agreed, next review in Q4",
                                  "The Overstory; Piranesi; Klara and the Sun", "tomatoes by the south wall"};
    // Objects of one table: folder 1, account 2, then notes, attachments, media and previews.
    bool ok = d.exec(QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZIDENTIFIER, ZTITLE2) VALUES (1, 14, 'FOLDER-NOTES', 'Notes'), "
                                    "(2, 13, 'LocalAccount', NULL)"));
    auto note = d.prepare(QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZNOTEDATA, ZFOLDER, ZACCOUNT, ZCREATIONDATE%1, "
                                         "ZMODIFICATIONDATE%2, ZIDENTIFIER, ZTITLE%2, ZSNIPPET) VALUES (?1, 11, ?2, 1, 2, ?3, ?4, ?5, ?6, ?7)")
                              .arg(old ? QString() : QStringLiteral("3"), old ? QString() : QStringLiteral("1")));
    auto data = d.prepare(QStringLiteral("INSERT INTO ZICNOTEDATA VALUES (?1, 18, 1, ?2, ?3)"));
    auto att = d.prepare(QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZNOTE, ZMEDIA, ZPARENTATTACHMENT, ZACCOUNT, "
                                        "ZCREATIONDATE, ZMODIFICATIONDATE, ZIDENTIFIER, ZTYPEUTI, ZTITLE) VALUES (?1, 5, ?2, ?3, ?4, 2, ?5, ?5, ?6, ?7, ?8)"));
    auto media = d.prepare(old ? QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZACCOUNT, ZIDENTIFIER, ZFILENAME) VALUES (?1, 9, 2, ?2, ?3)")
                               : QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZACCOUNT, ZIDENTIFIER, ZFILENAME, ZGENERATION1) "
                                                "VALUES (?1, 9, 2, ?2, ?3, ?4)"));
    auto preview = d.prepare(old ? QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZATTACHMENT, ZACCOUNT, ZIDENTIFIER, ZWIDTH, ZHEIGHT, ZSCALE) "
                                                  "VALUES (?1, 6, ?2, 2, ?3, 192, 144, 1)")
                                 : QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZATTACHMENT, ZACCOUNT, ZIDENTIFIER, ZWIDTH, ZHEIGHT, ZSCALE, "
                                                  "ZGENERATION) VALUES (?1, 6, ?2, 2, ?3, 192, 144, 1, ?4)"));
    int pk = 100;
    for (int i = 0; i < 8 && ok; ++i) {
        const int notePk = 10 + i;
        const QDateTime created = base().addDays(i * 4);
        const QString body = w.mark("n", i, QString::fromUtf8(bodies[i]));
        const QString title = w.mark("nt", i, QString::fromUtf8(titles[i]));
        ok = insert(note, {notePk, 50 + i, F::toMacSeconds(created), F::toMacSeconds(created.addSecs(5400)), guid("NOTE", i), title, body}) &&
             insert(data, {50 + i, notePk, F::makeNoteBody(title + QStringLiteral("\n") + body)});
        // Every other note has a picture; one has a scanned document whose page is a child attachment.
        const int attachments = i % 2 == 0 ? 1 : (i == 3 ? 2 : 0);
        int parent = 0;
        for (int a = 0; a < attachments && ok; ++a) {
            const int attPk = ++pk;
            const int mediaPk = ++pk;
            const int previewPk = ++pk;
            const bool video = i == 6;
            const QString mediaId = guid("MEDIA", attPk);
            const QString fileName = video ? QStringLiteral("clip.mov") : QStringLiteral("IMG_%1.jpeg").arg(7000 + attPk);
            const QString previewId = guid("PREVIEW", attPk) + QStringLiteral("-1-192x144-0");
            const QString generation = QStringLiteral("GEN-%1").arg(attPk);
            const QVariantList mediaRow = old ? QVariantList{mediaPk, mediaId, fileName} : QVariantList{mediaPk, mediaId, fileName, generation};
            const QVariantList previewRow = old ? QVariantList{previewPk, attPk, previewId} : QVariantList{previewPk, attPk, previewId, generation};
            const QString mediaPath = old ? QStringLiteral("Accounts/LocalAccount/Media/%1/%2").arg(mediaId, fileName)
                                          : QStringLiteral("Accounts/LocalAccount/Media/%1/%2/%3").arg(mediaId, generation, fileName);
            const QString previewPath = old ? QStringLiteral("Accounts/LocalAccount/Previews/%1.png").arg(previewId)
                                            : QStringLiteral("Accounts/LocalAccount/Previews/%1/%2/Preview.png").arg(previewId, generation);
            ok = insert(att, {attPk, notePk, mediaPk, parent ? QVariant(parent) : QVariant(), F::toMacSeconds(created.addSecs(60 * (a + 1))),
                              guid("ATTACH", attPk), video ? QStringLiteral("com.apple.quicktime-movie") : QStringLiteral("public.jpeg"),
                              w.mark("na", attPk, fileName)}) &&
                 insert(media, mediaRow) && insert(preview, previewRow) &&
                 w.file(domain, mediaPath, video ? filler(64 * 1024, attPk) : picture(200 + attPk, 800, 600)) &&
                 w.file(domain, previewPath, picture(200 + attPk, 192, 144, "PNG"));
            if (i == 3 && a == 0)
                parent = attPk;
        }
    }
    if (!w.done(d, ok))
        return false;

    // The older store some backups still carry.
    if (!w.db(d, QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/notes.sqlite"),
              {QStringLiteral("CREATE TABLE ZNOTE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCREATIONDATE TIMESTAMP, "
                              "ZMODIFICATIONDATE TIMESTAMP, ZTITLE VARCHAR, ZSUMMARY VARCHAR, ZBODY INTEGER, ZAUTHOR VARCHAR, ZGUID VARCHAR )"),
               QStringLiteral("CREATE TABLE ZNOTEBODY ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZOWNER INTEGER, ZCONTENT VARCHAR )")}))
        return false;
    auto oldNote = d.prepare(QStringLiteral("INSERT INTO ZNOTE (Z_PK, Z_ENT, Z_OPT, ZCREATIONDATE, ZMODIFICATIONDATE, ZTITLE, ZSUMMARY, ZBODY, ZGUID) "
                                            "VALUES (?1, 3, 1, ?2, ?2, ?3, ?4, ?1, ?5)"));
    auto oldBody = d.prepare(QStringLiteral("INSERT INTO ZNOTEBODY VALUES (?1, 2, 1, ?1, ?2)"));
    ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        const QString title = w.mark("on", i, QStringLiteral("Old note %1").arg(i + 1));
        const QString body = w.mark("ob", i, QStringLiteral("Locker combination 12-%1-40").arg(i));
        ok = insert(oldNote, {i + 1, F::toMacSeconds(base().addYears(-3).addDays(i)), title, body, guid("OLD", i)}) &&
             insert(oldBody, {i + 1, QStringLiteral("<html><body>%1<br>%2</body></html>").arg(title, body)});
    }
    return w.done(d, ok);
}

// ---- chat apps ------------------------------------------------------------

bool writeKik(Writer& w)
{
    // Current versions keep each account's store and content in the app
    // group's "cores/private/<account>/"; older ones in the app's own domain.
    const bool old = w.options().otherLayouts;
    const QString domain = old ? QStringLiteral("AppDomain-com.kik.chat") : QStringLiteral("AppDomainGroup-group.com.kik.chat");
    const QString account = QStringLiteral("cores/private/2f6c1d8e0b9a4c7d8e5f3a2b1c0d9e8f/");
    const QString store = old ? QStringLiteral("Documents/kik.sqlite") : account + QStringLiteral("kik.sqlite");
    QNSqliteDatabase d;
    if (!w.db(d, domain, store,
              {QStringLiteral("CREATE TABLE ZKIKUSER ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZADDRESSBOOKID INTEGER, ZFLAGS INTEGER, "
                              "ZTYPE INTEGER, ZDISPLAYNAME VARCHAR, ZEMAIL VARCHAR, ZFIRSTNAME VARCHAR, ZJID VARCHAR, ZLASTNAME VARCHAR, ZUSERNAME VARCHAR)"),
               QStringLiteral("CREATE TABLE ZKIKCHAT ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZUSER INTEGER, ZLASTMESSAGE INTEGER, "
                              "ZDATEUPDATED TIMESTAMP)"),
               QStringLiteral("CREATE TABLE ZKIKMESSAGE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZFLAGS INTEGER, ZSTATE INTEGER, "
                              "ZSYSTEMSTATE INTEGER, ZTYPE INTEGER, ZCHAT INTEGER, ZUSER INTEGER, ZRECEIVEDTIMESTAMP TIMESTAMP, ZTIMESTAMP TIMESTAMP, "
                              "ZBODY VARCHAR, ZSTANZAID VARCHAR, ZUID VARCHAR)"),
               QStringLiteral("CREATE TABLE ZKIKATTACHMENT ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZFLAGS INTEGER, ZTYPE INTEGER, "
                              "ZMESSAGE INTEGER, ZCONTENT VARCHAR)")}))
        return false;
    bool ok = true;
    auto user = d.prepare(QStringLiteral("INSERT INTO ZKIKUSER (Z_PK, Z_ENT, Z_OPT, ZDISPLAYNAME, ZJID, ZUSERNAME) VALUES (?1, 3, 1, ?2, ?3, ?4)"));
    auto chat = d.prepare(QStringLiteral("INSERT INTO ZKIKCHAT VALUES (?1, 1, 1, ?1, ?2, ?3)"));
    auto msg = d.prepare(QStringLiteral("INSERT INTO ZKIKMESSAGE (Z_PK, Z_ENT, Z_OPT, ZSTATE, ZTYPE, ZCHAT, ZUSER, ZRECEIVEDTIMESTAMP, ZTIMESTAMP, ZBODY, ZUID) "
                                        "VALUES (?1, 2, 1, 16, ?2, ?3, ?3, ?4, ?4, ?5, ?6)"));
    auto att = d.prepare(QStringLiteral("INSERT INTO ZKIKATTACHMENT VALUES (?1, 4, 1, 0, 1, ?2, ?3)"));
    const int users = 3;
    for (int u = 0; u < users && ok; ++u) {
        const QString nick = name(u + 4).section(QLatin1Char(' '), 0, 0).toLower() + QStringLiteral("_k");
        // The third contact has no display name: the review names it by its number.
        ok = insert(user, {u + 1, u == 2 ? QVariant() : QVariant(name(u + 4)), nick + QStringLiteral("@talk.kik.com"), nick});
    }
    for (int i = 0; i < 12 && ok; ++i) {
        const int u = i % users;
        const QString uid = guid("KIK", i);
        const bool withPicture = i % 5 == 3;
        ok = insert(msg, {i + 1, i % 2 ? 2 : 1, u + 1, F::toMacSeconds(base().addSecs(i * 420)),
                          withPicture ? QVariant() : QVariant(w.mark("ki", i, phrase(i + 3))), uid});
        if (ok && withPicture) {
            const QString content = guid("KIKC", i);
            const QString file = old ? QStringLiteral("Library/Application Support/content_manager/data_cache/%1.jpg").arg(content)
                                     : account + QStringLiteral("content_manager/data_cache/") + content;
            ok = insert(att, {i + 1, i + 1, content}) && w.file(domain, file, picture(300 + i)) &&
                 (old || w.file(domain, account + QStringLiteral("attachments/") + content, picture(300 + i)));
        }
    }
    for (int u = 0; u < users && ok; ++u)
        ok = insert(chat, {u + 1, 10 + u, F::toMacSeconds(base())});
    return w.done(d, ok);
}

bool writeViber(Writer& w)
{
    // Current versions keep the store in the app group, names in ZMEMBER and
    // numbers in ZPHONENUMBER rows of each member; older ones kept both in
    // ZPHONENUMBER rows of the app's own domain.
    const bool old = w.options().otherLayouts;
    const QString domain = old ? QStringLiteral("AppDomain-com.viber") : QStringLiteral("AppDomainGroup-group.viber.share.container");
    const QString store = old ? QStringLiteral("Documents/Contacts.data") : QStringLiteral("com.viber/database/Contacts.data");
    const QString media = old ? QStringLiteral("Documents/Attachments/") : QStringLiteral("com.viber/ViberMedia/");
    QStringList schema = {
        QStringLiteral("CREATE TABLE ZCONVERSATION ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZBEINGDELETED INTEGER, ZFAVORITE INTEGER, "
                       "ZINTERLOCUTOR INTEGER, ZLASTMESSAGE INTEGER, ZTIMEBOMBDURATION INTEGER, ZDATE TIMESTAMP, ZNAME VARCHAR, ZGROUPID INTEGER)"),
        QStringLiteral("CREATE TABLE ZATTACHMENT ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZFILESIZE INTEGER, ZMESSAGE INTEGER, "
                       "ZTYPE VARCHAR, ZNAME VARCHAR, ZFILENAME VARCHAR, ZMETADATA VARCHAR)"),
        QStringLiteral("CREATE TABLE ZVIBERLOCATION ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, "
                       "ZADDRESS VARCHAR)"),
        QStringLiteral("CREATE TABLE ZRECENT ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCALLLOGMESSAGE INTEGER, ZRECENTSLINE INTEGER, "
                       "ZDURATION FLOAT, ZDATE TIMESTAMP, ZCALLTYPE VARCHAR)"),
        QStringLiteral("CREATE TABLE ZVIBERMESSAGE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZBEINGDELETED INTEGER, ZLIKESCOUNT INTEGER, "
                       "ZCONVERSATION INTEGER, ZPHONENUMINDEX INTEGER, ZATTACHMENT INTEGER, ZLOCATION INTEGER, ZTIMEBOMBDURATION INTEGER, "
                       "ZTIMEBOMBTIMESTAMP TIMESTAMP, ZSTATE VARCHAR, ZDATE TIMESTAMP, ZSTATEDATE TIMESTAMP, ZTEXT VARCHAR, ZMETADATA VARCHAR, "
                       "ZSYSTEMTYPE INTEGER)"),
    };
    if (old)
        schema << QStringLiteral("CREATE TABLE ZPHONENUMBER ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCONTACT INTEGER, ZPHONE VARCHAR, "
                                 "ZCANONIZEDPHONENUM VARCHAR, ZDISPLAYFULLNAME VARCHAR, ZDISPLAYSHORTNAME VARCHAR, ZCONTACTNAME VARCHAR, ZMEMBERID VARCHAR)");
    else
        schema << QStringLiteral("CREATE TABLE ZMEMBER ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZDISPLAYFULLNAME VARCHAR, "
                                 "ZDISPLAYSHORTNAME VARCHAR, ZNAME VARCHAR, ZMEMBERID VARCHAR)")
               << QStringLiteral("CREATE TABLE ZPHONENUMBER ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZMEMBER INTEGER, ZPHONE VARCHAR, "
                                 "ZCANONIZEDPHONENUM VARCHAR)");
    QNSqliteDatabase d;
    if (!w.db(d, domain, store, schema))
        return false;
    bool ok = true;
    auto num = d.prepare(old ? QStringLiteral("INSERT INTO ZPHONENUMBER (Z_PK, Z_ENT, Z_OPT, ZPHONE, ZCANONIZEDPHONENUM, ZDISPLAYFULLNAME, "
                                              "ZDISPLAYSHORTNAME, ZCONTACTNAME) VALUES (?1, 7, 1, ?2, ?2, ?3, ?4, ?5)")
                             : QStringLiteral("INSERT INTO ZMEMBER (Z_PK, Z_ENT, Z_OPT, ZDISPLAYFULLNAME, ZDISPLAYSHORTNAME, ZNAME) VALUES (?1, 6, 1, ?3, ?4, ?5)"));
    QNSqliteDatabase::Statement memberNumber;
    if (!old)
        memberNumber = d.prepare(QStringLiteral("INSERT INTO ZPHONENUMBER (Z_PK, Z_ENT, Z_OPT, ZMEMBER, ZPHONE, ZCANONIZEDPHONENUM) VALUES (?1 + 100, 7, 1, ?1, ?2, ?2)"));
    auto conv = d.prepare(QStringLiteral("INSERT INTO ZCONVERSATION (Z_PK, Z_ENT, Z_OPT, ZINTERLOCUTOR, ZLASTMESSAGE, ZDATE, ZGROUPID) VALUES (?1, 2, 1, ?1, ?2, ?3, 0)"));
    auto msg = d.prepare(QStringLiteral("INSERT INTO ZVIBERMESSAGE (Z_PK, Z_ENT, Z_OPT, ZCONVERSATION, ZPHONENUMINDEX, ZATTACHMENT, ZLOCATION, ZSTATE, ZDATE, "
                                        "ZTEXT, ZSYSTEMTYPE) VALUES (?1, 9, 1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, 0)"));
    auto att = d.prepare(QStringLiteral("INSERT INTO ZATTACHMENT (Z_PK, Z_ENT, Z_OPT, ZFILESIZE, ZMESSAGE, ZTYPE, ZNAME, ZFILENAME) VALUES (?1, 3, 1, ?2, ?1, ?3, ?4, ?5)"));
    auto place = d.prepare(QStringLiteral("INSERT INTO ZVIBERLOCATION VALUES (?1, 4, 1, 51.5, -0.12, ?2)"));
    const int people = 3;
    for (int p = 0; p < people && ok; ++p) {
        const QString full = name(p + 8);
        // The last contact carries no names at all.
        ok = insert(num, {p + 1, phone(100 + p), p == 2 ? QVariant() : QVariant(full), p == 2 ? QVariant() : QVariant(full.section(QLatin1Char(' '), 0, 0)),
                          p == 2 ? QVariant() : QVariant(full)}) &&
             (old || insert(memberNumber, {p + 1, phone(100 + p)}));
    }
    for (int i = 0; i < 12 && ok; ++i) {
        const int p = i % people;
        const bool withPicture = i % 4 == 2;
        // One message shares a place, its address carrying the message's marker.
        const bool withPlace = i == 4;
        ok = insert(msg, {i + 1, p + 1, withPicture ? QVariant(i + 1) : QVariant(), withPlace ? QVariant(i + 1) : QVariant(),
                          i % 2 ? QStringLiteral("send") : QStringLiteral("received"), F::toMacSeconds(base().addSecs(i * 350)),
                          withPicture ? QVariant() : QVariant(w.mark("v", i, phrase(i + 11)))});
        if (ok && withPlace)
            ok = insert(place, {i + 1, w.mark("v", i, QStringLiteral("12 Harbour Road"))});
        if (ok && withPicture) {
            const QString file = QStringLiteral("%1.jpg").arg(guid("VIB", i));
            const QByteArray bytes = picture(400 + i);
            ok = insert(att, {i + 1, bytes.size(), QStringLiteral("picture"), w.mark("va", i, QStringLiteral("photo.jpg")), file}) &&
                 w.file(domain, media + file, bytes);
        }
    }
    for (int p = 0; p < people && ok; ++p)
        ok = insert(conv, {p + 1, 10 + p, F::toMacSeconds(base())});
    return w.done(d, ok);
}

bool writeLine(Writer& w)
{
    // Older versions kept one store in the app's own domain.
    const bool old = w.options().otherLayouts;
    const QString domain = old ? QStringLiteral("AppDomain-jp.naver.line") : QStringLiteral("AppDomainGroup-group.com.linecorp.line");
    const QString store = old ? QStringLiteral("Documents/talk.sqlite")
                              : QStringLiteral("Library/Application Support/PrivateStore/P_u4f1c2a/Messages/Line.sqlite");
    QNSqliteDatabase d;
    if (!w.db(d, domain, store,
              {QStringLiteral("CREATE TABLE ZUSER ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZMID VARCHAR, ZNAME VARCHAR, "
                              "ZCUSTOMNAME VARCHAR, ZADDRESSBOOKNAME VARCHAR)"),
               QStringLiteral("CREATE TABLE ZCHAT ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZTYPE INTEGER, ZUNREAD INTEGER, "
                              "ZMID VARCHAR, ZLASTRECEIVEDMESSAGEID VARCHAR, ZLASTUPDATED TIMESTAMP)"),
               QStringLiteral("CREATE TABLE ZMESSAGE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCHAT INTEGER, ZSENDER INTEGER, "
                              "ZCONTENTTYPE INTEGER, ZTIMESTAMP INTEGER, ZTEXT VARCHAR, ZID VARCHAR)")}))
        return false;
    bool ok = true;
    auto user = d.prepare(QStringLiteral("INSERT INTO ZUSER VALUES (?1, 12, 1, ?2, ?3, NULL, NULL)"));
    auto chat = d.prepare(QStringLiteral("INSERT INTO ZCHAT VALUES (?1, 3, 1, 0, 0, ?2, ?3, ?4)"));
    auto msg = d.prepare(QStringLiteral("INSERT INTO ZMESSAGE VALUES (?1, 5, 1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    for (int c = 0; c < 3 && ok; ++c)
        ok = insert(user, {c + 1, QStringLiteral("u%1").arg(0x4f1c00 + c, 0, 16), name(c + 12)});
    // A picture message's file and thumbnail, under the account's folder.
    const QString account = store.section(QLatin1Char('/'), 0, -3);
    for (int i = 0; i < 12 && ok; ++i) {
        const int c = i % 3;
        const int type = i % 6 == 4 ? 1 : 0;
        const QString id = QString::number(900000 + i);
        ok = insert(msg, {i + 1, c + 1, i % 2 ? QVariant() : QVariant(c + 1), type, base().addSecs(i * 300).toMSecsSinceEpoch(),
                          type ? QVariant() : QVariant(w.mark("l", i, phrase(i + 5))), id});
        if (ok && type && !old) {
            const QString mid = QStringLiteral("u%1").arg(0x4f1c00 + c, 0, 16);
            ok = w.file(domain, QStringLiteral("%1/Message Attachments/%2/%3.jpg").arg(account, mid, id), picture(600 + i)) &&
                 w.file(domain, QStringLiteral("%1/Message Thumbnails/%2/%3.thumb").arg(account, mid, id), picture(600 + i, 96, 72));
        }
    }
    for (int c = 0; c < 3 && ok; ++c)
        ok = insert(chat, {c + 1, QStringLiteral("u%1").arg(0x4f1c00 + c, 0, 16), QString::number(900009 + c), F::toMacSeconds(base())});
    return w.done(d, ok);
}

bool writeWhatsApp(Writer& w)
{
    const QString domain = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
    QNSqliteDatabase d;
    if (!w.db(d, domain, QStringLiteral("ChatStorage.sqlite"),
              {QStringLiteral("CREATE TABLE ZWACHATSESSION ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZARCHIVED INTEGER, ZHIDDEN INTEGER, "
                              "ZSESSIONTYPE INTEGER, ZUNREADCOUNT INTEGER, ZMESSAGECOUNTER INTEGER, ZLASTMESSAGE INTEGER, ZLASTMESSAGEDATE TIMESTAMP, "
                              "ZCONTACTJID VARCHAR, ZLASTMESSAGETEXT VARCHAR, ZPARTNERNAME VARCHAR)"),
               QStringLiteral("CREATE TABLE ZWAMESSAGE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZISFROMME INTEGER, ZMESSAGESTATUS "
                              "INTEGER, ZMESSAGETYPE INTEGER, ZSTARRED INTEGER, ZCHATSESSION INTEGER, ZGROUPMEMBER INTEGER, ZMEDIAITEM INTEGER, "
                              "ZMESSAGEINFO INTEGER, ZPARENTMESSAGE INTEGER, ZMESSAGEDATE TIMESTAMP, ZSENTDATE TIMESTAMP, ZFROMJID VARCHAR, "
                              "ZPUSHNAME VARCHAR, ZSTANZAID VARCHAR, ZTEXT VARCHAR, ZTOJID VARCHAR)"),
               QStringLiteral("CREATE TABLE ZWAMEDIAITEM ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZFILESIZE INTEGER, ZMESSAGE INTEGER, "
                              "ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZMOVIEDURATION INTEGER, ZAUTHORNAME VARCHAR, ZMEDIALOCALPATH VARCHAR, ZMEDIAURL "
                              "VARCHAR, ZTHUMBNAILLOCALPATH VARCHAR, ZTITLE VARCHAR, ZVCARDNAME VARCHAR, ZVCARDSTRING VARCHAR, ZXMPPTHUMBPATH VARCHAR, "
                              "ZMEDIAKEY BLOB, ZMETADATA BLOB)"),
               QStringLiteral("CREATE TABLE ZWAMESSAGEINFO ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZMESSAGE INTEGER, ZRECEIPTINFO BLOB)"),
               QStringLiteral("CREATE TABLE ZWAMESSAGEDATAITEM ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZINDEX INTEGER, ZMESSAGE INTEGER, "
                              "ZDATE TIMESTAMP, ZCHATJID VARCHAR, ZCONTENT1 VARCHAR, ZCONTENT2 VARCHAR, ZMATCHEDTEXT VARCHAR, ZSENDERJID VARCHAR, "
                              "ZSUMMARY VARCHAR, ZTITLE VARCHAR, ZMETADATA BLOB)"),
               QStringLiteral("CREATE INDEX ZWAMESSAGE_ZCHATSESSION_INDEX ON ZWAMESSAGE (ZCHATSESSION)"),
               QStringLiteral("CREATE INDEX ZWAMESSAGEDATAITEM_ZMESSAGE_INDEX ON ZWAMESSAGEDATAITEM (ZMESSAGE)")}))
        return false;
    bool ok = true;
    auto session = d.prepare(QStringLiteral("INSERT INTO ZWACHATSESSION VALUES (?1, 4, 1, 0, 0, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    auto msg = d.prepare(QStringLiteral("INSERT INTO ZWAMESSAGE (Z_PK, Z_ENT, Z_OPT, ZISFROMME, ZMESSAGESTATUS, ZMESSAGETYPE, ZCHATSESSION, ZMEDIAITEM, "
                                        "ZMESSAGEINFO, ZMESSAGEDATE, ZSENTDATE, ZFROMJID, ZTOJID, ZTEXT, ZSTANZAID) "
                                        "VALUES (?1, 9, 1, ?2, ?11, ?3, ?4, ?5, ?1, ?6, ?6, ?7, ?8, ?9, ?10)"));
    auto media = d.prepare(QStringLiteral("INSERT INTO ZWAMEDIAITEM (Z_PK, Z_ENT, Z_OPT, ZMESSAGE, ZFILESIZE, ZMEDIALOCALPATH, ZXMPPTHUMBPATH, ZTITLE, "
                                          "ZLATITUDE, ZLONGITUDE) VALUES (?1, 8, 1, ?2, ?3, ?4, ?5, ?6, 51.5072, -0.1276)"));
    auto info = d.prepare(QStringLiteral("INSERT INTO ZWAMESSAGEINFO VALUES (?1, 10, 1, ?1, ?2)"));
    auto preview = d.prepare(QStringLiteral("INSERT INTO ZWAMESSAGEDATAITEM (Z_PK, Z_ENT, Z_OPT, ZINDEX, ZMESSAGE, ZDATE, ZMATCHEDTEXT, ZSUMMARY, ZTITLE, "
                                            "ZCONTENT1) VALUES (?1, 11, 1, 0, ?1, ?2, ?3, ?4, ?5, ?3)"));
    const int sessions = 3;
    QList<int> last(sessions, 0);
    QList<QString> lastText(sessions);
    QList<int> counts(sessions, 0);
    QList<int> unread(sessions, 0);
    for (int i = 0; i < 12 && ok; ++i) {
        const int s = i % sessions;
        const QString jid = phone(200 + s).mid(1) + QStringLiteral("@s.whatsapp.net");
        const bool fromMe = i % 2 == 1;
        const int type = i % 6 == 4 ? 1 : (i == 11 ? 2 : 0);
        const QString text = type ? QString() : w.mark("w", i, phrase(i + 17));
        // The last incoming messages are not read yet.
        const bool isUnread = !fromMe && i >= 8;
        unread[s] += isUnread ? 1 : 0;
        const double date = F::toMacSeconds(base().addSecs(i * 500));
        ok = insert(msg, {i + 1, fromMe ? 1 : 0, type, s + 1, type ? QVariant(i + 1) : QVariant(), date, fromMe ? QVariant() : QVariant(jid),
                          fromMe ? QVariant(jid) : QVariant(), text.isNull() ? QVariant() : QVariant(text), guid("WA", i), isUnread ? 0 : 8}) &&
             // Delivery and read receipts of each message.
             insert(info, {i + 1, QByteArray("receipts:") + jid.toUtf8()});
        // A link in a text gets its preview (title, summary and the link).
        if (ok && type == 0 && i % 4 == 2) {
            const QString link = QStringLiteral("https://news.example.org/story/%1").arg(7000 + i);
            ok = insert(preview, {i + 1, date, link, w.mark("w", i, QStringLiteral("What happened at the harbour")),
                                  w.mark("w", i, QStringLiteral("Harbour news"))});
        }
        if (ok && type) {
            const QString rel = QStringLiteral("Media/%1/%2/%3/%4.%5").arg(jid).arg(i % 10).arg(i % 7).arg(guid("WAM", i), type == 2 ? QStringLiteral("mp4") : QStringLiteral("jpg"));
            // The first picture has a thumbnail; the last picture and the video have none.
            const bool withThumb = i < 6;
            const QString thumb = withThumb ? rel.section(QLatin1Char('.'), 0, -2) + QStringLiteral(".thumb") : QString();
            const QByteArray bytes = type == 2 ? filler(128 * 1024, i) : picture(500 + i, 640, 480);
            ok = insert(media, {i + 1, i + 1, bytes.size(), rel, withThumb ? QVariant(thumb) : QVariant(), type == 2 ? QStringLiteral("clip.mp4") : QVariant()}) &&
                 w.file(domain, QStringLiteral("Message/") + rel, bytes) &&
                 (!withThumb || w.file(domain, QStringLiteral("Message/") + thumb, picture(500 + i, 96, 72)));
        }
        last[s] = i + 1;
        lastText[s] = text;
        ++counts[s];
    }
    for (int s = 0; s < sessions && ok; ++s)
        ok = insert(session, {s + 1, unread[s], counts[s], last[s], F::toMacSeconds(base().addSecs(s * 500)),
                              phone(200 + s).mid(1) + QStringLiteral("@s.whatsapp.net"), lastText[s].isNull() ? QVariant() : QVariant(lastText[s]),
                              name(s + 2)});
    return w.done(d, ok);
}

}  // namespace

bool writeDomains(const QString& domainsRoot, const Options& options, QString* error)
{
    Writer w(domainsRoot, options);
    const bool ok = writeMessages(w) && writeCalendar(w) && writeCallHistory(w) && writeSafari(w) && writeNotes(w) && writeKik(w) &&
                    writeViber(w) && writeLine(w) && writeWhatsApp(w);
    if (!ok && error)
        *error = w.error();
    return ok;
}

bool writeDemoDevice(const QString& domainsRoot, const QString& appsRoot, int messages, QJsonArray* appList, QString* error)
{
    Options options;
    options.messages = qBound(0, messages, 200000);
    options.conversations = qBound(1, options.messages / 100, 2000);
    if (!writeDomains(domainsRoot, options, error))
        return false;

    // Fragment apps with data; some keep more than 1 MiB in their caches.
    struct App {
        const char* id;
        const char* name;
        qint64 documents;
        qint64 caches;
    };
    const App apps[] = {
        {"net.whatsapp.WhatsApp", "WhatsApp", 640 * 1024, 3 * 1024 * 1024},
        {"com.kik.chat", "Kik", 256 * 1024, 1536 * 1024},
        {"com.viber", "Viber", 384 * 1024, 512 * 1024},
        {"jp.naver.line", "LINE", 200 * 1024, 2 * 1024 * 1024},
        {"com.spotify.client", "Spotify", 128 * 1024, 4 * 1024 * 1024},
        {"com.burbn.instagram", "Instagram", 320 * 1024, 1200 * 1024},
        {"org.mozilla.ios.Firefox", "Firefox", 96 * 1024, 300 * 1024},
    };
    Writer w(domainsRoot, options);
    int seed = 0;
    for (const App& app : apps) {
        const QString id = QString::fromLatin1(app.id);
        const QString domain = QStringLiteral("AppDomain-") + id;
        ++seed;
        if (!w.file(domain, QStringLiteral("Documents/state.db"), filler(app.documents, 1000 + seed)) ||
            !w.file(domain, QStringLiteral("Library/Preferences/%1.plist").arg(id), filler(2048, 1100 + seed)) ||
            !w.file(domain, QStringLiteral("Library/Caches/blobs.bin"), filler(app.caches, 1200 + seed))) {
            if (error)
                *error = w.error();
            return false;
        }
        const QString icon = id + QStringLiteral("/icon.png");
        const QString iconPath = appsRoot + QLatin1Char('/') + icon;
        QDir().mkpath(QFileInfo(iconPath).absolutePath());
        QDir().mkpath(appsRoot + QLatin1Char('/') + id + QStringLiteral("/Container"));
        QFile f(iconPath);
        const QByteArray png = picture(700 + seed, 120, 120, "PNG");
        if (!f.open(QIODevice::WriteOnly) || f.write(png) != png.size()) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(iconPath);
            return false;
        }
        if (appList) {
            appList->append(QJsonObject{{QStringLiteral("CFBundleIdentifier"), id},
                                        {QStringLiteral("CFBundleName"), QString::fromUtf8(app.name)},
                                        {QStringLiteral("CFBundleDisplayName"), QString::fromUtf8(app.name)},
                                        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")},
                                        {QStringLiteral("StaticDiskUsage"), 80 * 1024 * 1024},
                                        {QStringLiteral("DynamicDiskUsage"), app.documents + app.caches + 2048},
                                        {QStringLiteral("IconFile"), icon},
                                        {QStringLiteral("DataFolder"), id + QStringLiteral("/Container")}});
        }
    }
    return true;
}

}  // namespace QNDemoPrivateData
