// The private-data search: the fourteen searches of a backup and their
// grouping into conversations, date groups and flat lists.

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/privatedata/QNBackupRunGate.h"
#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "platform/core/Dispatch.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace {

bool isCancelledNow(QNPrepardEraseData::CancelFlag cancelled) {
    return cancelled && cancelled->load();
}

// A group key. Integral values are kept as numbers, so that most keys are
// found without making a string.
struct GroupKey {
    enum Kind : quint8 { Nil, Integer, Text } kind = Nil;
    qint64 integer = 0;
    QString text;
    // Only the field that belongs to the kind is compared. Two Nil keys are equal, and the integer
    // 5 never equals the text "5".
    bool operator==(const GroupKey& other) const {
        if (kind != other.kind)
            return false;
        return kind == Nil || (kind == Integer ? integer == other.integer : text == other.text);
    }
};

// Must agree with operator==, so it hashes only the field the kind uses. The seed is altered for
// texts and Nil to spread the kinds apart. The inner calls need the :: because this overload hides
// the global ones.
size_t qHash(const GroupKey& key, size_t seed = 0) {
    switch (key.kind) {
    case GroupKey::Integer: return ::qHash(key.integer, seed);
    case GroupKey::Text: return ::qHash(key.text, seed ^ 0x9e3779b9u);
    default: return seed ^ 0x51u;
    }
}

GroupKey integerKey(qint64 n) {
    GroupKey key;
    key.kind = GroupKey::Integer;
    key.integer = n;
    return key;
}

GroupKey textKey(QString s) {
    GroupKey key;
    key.kind = GroupKey::Text;
    key.text = std::move(s);
    return key;
}

bool isIntegerType(int type) {
    switch (type) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::Short:
    case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong: case QMetaType::Char:
    case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// A double that is a whole number within qint64.
std::optional<qint64> wholeNumber(double d) {
    // The 9.0e18 bound lies just under 2^63 (about 9.22e18), so the cast cannot overflow, which
    // would be undefined. 3.0 gives 3; 2.5, infinity and NaN give nullopt.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18)
        return static_cast<qint64>(d);
    return std::nullopt;
}

// The text of a whole number exactly as it is written in decimal ("-12", "0").
std::optional<qint64> canonicalInteger(const QString& s) {
    const qsizetype n = s.size();
    if (n == 0 || n > 19)
        return std::nullopt;
    qsizetype i = s[0] == QLatin1Char('-') ? 1 : 0;
    // Refuses a lone "-", leading zeros and "-0", since turning "007" into 7 would merge two
    // different texts. "0" itself passes.
    if (i == n || (s[i] == QLatin1Char('0') && (n - i > 1 || i == 1)))
        return std::nullopt;
    for (qsizetype j = i; j < n; ++j)
        if (s[j] < QLatin1Char('0') || s[j] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = s.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Keys equal when the objects' text forms are equal; nil is a key of its own.
GroupKey objectKey(const QVariant& value) {
    // The default key is Nil, so all records without a value end up in one shared group.
    if (!value.isValid() || value.isNull())
        return {};
    const int type = value.typeId();
    // An unsigned 64-bit value takes the text route below: 7 still becomes the integer 7, while
    // 2^63 fails canonicalInteger() and stays text instead of wrapping to a negative number.
    if (isIntegerType(type) && type != QMetaType::ULongLong)
        return integerKey(value.toLongLong());
    if (type == QMetaType::Double || type == QMetaType::Float)
        if (const auto whole = wholeNumber(value.toDouble()))
            return integerKey(*whole);
    QString text = value.toString();
    // Brings the text "42" to the same key as the numbers 42 and 42.0; "042" keeps a text key of
    // its own.
    if (const auto whole = canonicalInteger(text))
        return integerKey(*whole);
    return textKey(std::move(text));
}

// Keys equal for equal numbers (1 and 1.0); nullopt for nil.
std::optional<GroupKey> numberKey(const QVariant& value) {
    // Unlike objectKey(), nil gives no key here, and groupConversations() then leaves the record
    // out.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const int type = value.typeId();
    if (isIntegerType(type) && type != QMetaType::ULongLong)
        return integerKey(value.toLongLong());
    bool ok = false;
    // Looser than objectKey() on texts: "12", "012" and "12.0" all give 12, the last one through
    // the double conversion below.
    if (type != QMetaType::Double && type != QMetaType::Float) {
        const qint64 i = value.toLongLong(&ok);
        if (ok)
            return integerKey(i);
    }
    const double d = value.toDouble(&ok);
    if (ok) {
        if (const auto whole = wholeNumber(d))
            return integerKey(*whole);
        return textKey(QString::number(d, 'g', 17));
    }
    // The "s" prefix keeps a non-numeric text apart from the number texts above, which start with
    // a digit, a sign, "inf" or "nan".
    return textKey(QStringLiteral("s") + value.toString());
}

// The integer value of an object the way a number or a numeric text gives it:
// a text counts by its leading digits (0 when it has none).
qint64 integerValue(const QVariant& value) {
    const int type = value.typeId();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        const QString s = value.toString().trimmed();
        qsizetype end = 0;
        if (end < s.size() && (s[end] == QLatin1Char('-') || s[end] == QLatin1Char('+')))
            ++end;
        while (end < s.size() && s[end].isDigit())
            ++end;
        bool ok = false;
        const qint64 n = s.left(end).toLongLong(&ok);
        return ok ? n : 0;
    }
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        // The checks come before the cast because casting NaN, infinity or an out-of-range double
        // is undefined. Large values are clamped, and fractions are cut toward zero: -2.7 gives
        // -2.
        if (!std::isfinite(d))
            return 0;
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    return value.toLongLong();
}

// Groups records into conversations in search order. Groups are found by a
// hashed key; they stand in the order of their first records.
class ConversationGrouper {
public:
    // Holds only a reference to the list, which must outlive the grouper; groups must not be
    // removed or reordered meanwhile, since index_ stores their positions.
    explicit ConversationGrouper(QNConversationGroupList& groups) : groups_(groups) {}

    // Appends `record` to the group of `key`; `make` fills a new group's
    // "date" and "chat_identifier" from its first record.
    template <class Make>
    void add(const GroupKey& key, const QNBackupRecordRef& record, Make make) {
        const auto found = index_.constFind(key);
        if (found != index_.constEnd()) {
            groups_[*found]->data.append(record);
            return;
        }
        auto group = std::make_shared<QNConversationGroup>();
        group->data.append(record);
        // Runs once per group, so later records change neither its date nor its label.
        make(*group, *record);
        group->isSelected.store(true);
        index_.insert(key, static_cast<int>(groups_.size()));
        groups_.append(std::move(group));
    }

private:
    QNConversationGroupList& groups_;
    QHash<GroupKey, int> index_;
};

// Groups the records of one chat application: null records are skipped, a
// record without a key (`keyOf` gives nullopt) joins no group, and a cancel
// stops the loop and gives nullptr. No records give nullptr too.
template <class KeyOf, class Make>
QNConversationGroupListRef groupConversations(const QNBackupRecordList& records,
                                              QNPrepardEraseData::CancelFlag cancelled, KeyOf keyOf, Make make) {
    if (records.isEmpty())
        return nullptr;
    auto groups = std::make_shared<QNConversationGroupList>();
    ConversationGrouper grouper(*groups);
    for (const QNBackupRecordRef& record : records) {
        if (isCancelledNow(cancelled))
            break;
        if (!record)
            continue;
        const std::optional<GroupKey> key = keyOf(*record);
        if (!key)
            continue;
        grouper.add(*key, record, make);
    }
    // Asked once more because the flag may be set after the loop's last look; a list from a
    // cancelled run is dropped, not returned.
    return isCancelledNow(cancelled) ? nullptr : groups;
}

// Date groups by the date word of `createDate`; items without one join none.
QNDateGroupListRef buildDateGroups(const QNBackupRecordList& items) {
    auto groups = std::make_shared<QNDateGroupList>();
    QHash<QString, int> index;
    for (const QNBackupRecordRef& item : items) {
        if (!item)
            continue;
        const QString createDate = item->stringValue(QStringLiteral("createDate"));
        if (createDate.isNull())
            continue;
        // "2021-03-04 10:15:00" goes to the group "2021-03-04"; a text without a blank is used
        // whole. Groups stand in the order their word first appears, with no sorting by date.
        const qsizetype blank = createDate.indexOf(QLatin1Char(' '));
        const QString word = blank < 0 ? createDate : createDate.left(blank);
        const auto found = index.constFind(word);
        if (found != index.constEnd()) {
            (*groups)[*found]->data.append(item);
            continue;
        }
        auto group = std::make_shared<QNDateGroup>();
        group->title = word;
        group->data.append(item);
        index.insert(word, static_cast<int>(groups->size()));
        groups->append(std::move(group));
    }
    return groups;
}

// Step i (1 to 14) of the search, in the order of the data source's kinds.
QNBackupRecordList search(QNBackupCleaner& cleaner, int step) {
    // These numbers have to match stepKeys and the storing switch in runParseDB(); moving one
    // search alone would file its records under another kind.
    switch (step) {
    case 1: return cleaner.searchMessage();
    case 2: return cleaner.searchCalendar();
    case 3: return cleaner.searchCallHistory();
    case 4: return cleaner.searchSafariCookie();
    case 5: return cleaner.searchSafariCache();
    case 6: return cleaner.searchSafariHistory();
    case 7: return cleaner.searchPhotoVideo();
    case 8: return cleaner.searchNote();
    case 9: return cleaner.searchMessageAttach();
    case 10: return cleaner.searchNoteAttach();
    case 11: return cleaner.searchKik();
    case 12: return cleaner.searchViber();
    case 13: return cleaner.searchLine();
    case 14: return cleaner.searchWhatsApp();
    default: return {};
    }
}

}  // namespace

// ---- Builders ----

void QNPrepardEraseData::buildTxtDatas(const QNBackupRecordList& records, QNConversationGroupList& outTxt,
                                       QNDateGroupList& outAttach, CancelFlag cancelled) {
    (void)outAttach;  // stays empty: message attachments have a search of their own
    if (records.isEmpty())
        return;
    ConversationGrouper grouper(outTxt);
    for (const QNBackupRecordRef& record : records) {
        // Whatever was grouped so far stays in outTxt, whereas the chat application builders give
        // nullptr on a cancel.
        if (isCancelledNow(cancelled))
            return;
        // Messages without text never reach a group, so the groups can hold fewer records than the
        // search found.
        if (!record || record->stringValue(QStringLiteral("text")).isEmpty())
            continue;
        grouper.add(objectKey(record->value(QStringLiteral("chat_id"))), record,
                    [](QNConversationGroup& group, const QNBackupRecord& first) {
                        group.date = first.stringValue(QStringLiteral("messageDate"));
                        group.chat_identifier = first.stringValue(QStringLiteral("chat_identifier"));
                    });
    }
}

QNConversationGroupListRef QNPrepardEraseData::buildDataSourceKik(const QNBackupRecordList& records,
                                                                  CancelFlag cancelled) {
    return groupConversations(
        records, cancelled,
        [](const QNBackupRecord& record) -> std::optional<GroupKey> {
            // objectKey() gives a key for every record, so those without a userID are kept and
            // form one conversation.
            return objectKey(record.value(QStringLiteral("userID")));
        },
        [](QNConversationGroup& group, const QNBackupRecord& first) {
            group.date = first.stringValue(QStringLiteral("recvTimestamp"));
            const QString name = first.stringValue(QStringLiteral("displayName"));
            const QVariant userID = first.value(QStringLiteral("userID"));
            if (!name.isEmpty())
                group.chat_identifier = name;
            else if (userID.isValid() && !userID.isNull())
                group.chat_identifier = QString::number(integerValue(userID));
            else
                group.chat_identifier = QString("");
        });
}

QString QNPrepardEraseData::viberItemChatID(const QNBackupRecord& record) {
    // The order is the preference: the first value that is not empty wins, and the phone number
    // comes last. In buildDataSourceViber() that number is never empty, so each group gets a
    // label.
    for (const char* getter : {"strDisplayShortName", "strDisplayFullName", "strContactName", "strPhoneNumber"}) {
        const QString value = record.stringValue(QString::fromLatin1(getter));
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

QNConversationGroupListRef QNPrepardEraseData::buildDataSourceViber(const QNBackupRecordList& records,
                                                                    CancelFlag cancelled) {
    return groupConversations(
        records, cancelled,
        [](const QNBackupRecord& record) -> std::optional<GroupKey> {
            const QString phone = record.stringValue(QStringLiteral("strPhoneNumber"));
            // The phone number identifies the conversation, so a record without one is left out
            // even if it has a name.
            if (phone.isEmpty())
                return std::nullopt;
            return textKey(phone);
        },
        [](QNConversationGroup& group, const QNBackupRecord& first) {
            group.date = first.stringValue(QStringLiteral("strDate"));
            group.chat_identifier = viberItemChatID(first);
        });
}

QNConversationGroupListRef QNPrepardEraseData::buildDataSourceLine(const QNBackupRecordList& records,
                                                                   CancelFlag cancelled) {
    // A numChatPK of 3 and one of 3.0 lead to the same conversation; records without a numChatPK
    // are left out.
    return groupConversations(
        records, cancelled,
        [](const QNBackupRecord& record) { return numberKey(record.value(QStringLiteral("numChatPK"))); },
        [](QNConversationGroup& group, const QNBackupRecord& first) {
            const QString date = first.stringValue(QStringLiteral("strDate"));
            const QString name = first.stringValue(QStringLiteral("strName"));
            group.date = date.isNull() ? QString("") : date;
            group.chat_identifier = name.isNull() ? QString("") : name;
        });
}

QNConversationGroupListRef QNPrepardEraseData::buildDataSourceWhatsapp(const QNBackupRecordList& records,
                                                                       CancelFlag cancelled) {
    return groupConversations(
        records, cancelled,
        [](const QNBackupRecord& record) { return numberKey(record.value(QStringLiteral("numChatID"))); },
        [](QNConversationGroup& group, const QNBackupRecord& first) {
            group.date = first.stringValue(QStringLiteral("strMsgDate"));
            group.chat_identifier = first.stringValue(QStringLiteral("strSessionPartnerName"));
        });
}

QNDateGroupListRef QNPrepardEraseData::buildPhotoDatas(const QNBackupRecordList& items) {
    return buildDateGroups(items);
}

QNDateGroupListRef QNPrepardEraseData::buildAttachments(const QNBackupRecordList& items) {
    return buildDateGroups(items);
}

// ---- Progress ----

std::optional<QVariantMap> QNPrepardEraseData::parseDBDictionary(qint32 index, qint32 count) {
    if (index < 1 || count < 1)
        return std::nullopt;
    // Raising count to index keeps the fraction at or below 1: 15 of 14 is reported as 15 of 15.
    return QVariantMap{{QStringLiteral("index"), index}, {QStringLiteral("count"), std::max(index, count)}};
}

void QNPrepardEraseData::handleParseDBProgress(quint64 token, const std::optional<QVariantMap>& progress) {
    if (!isCurrentRun(token) || isCancelled_ || !progress)
        return;
    const QVariant indexValue = progress->value(QStringLiteral("index"));
    const QVariant countValue = progress->value(QStringLiteral("count"));
    if (!indexValue.isValid() || !countValue.isValid())
        return;
    const qint64 index = indexValue.toLongLong();
    const qint64 count = countValue.toLongLong();
    if (count < 1 || index < 1 || index > count)
        return;
    // baseRatio_ is the share of the bar that lies before the search. With 0.5, step 7 of 14 gives
    // 0.5 * 50 + 50 = 75, and the last step gives 100 with any ratio.
    const double ratio = baseRatio_;
    setProgress((1.0 - ratio) * (static_cast<double>(index) * 100.0 / static_cast<double>(count)) + ratio * 100.0);
}

// ---- Worker ----

void QNPrepardEraseData::startRunWorker(std::function<void(Run&, const RunHop&)> work) {
    const std::shared_ptr<Run> run = run_;
    if (!run)
        return;
    // A later Scan waits for this worker: the cleaner and the model are shared by every run.
    QNBackupRunGate::shared().workerStarted();
    std::weak_ptr<const void> life = life_;
    QNPrepardEraseData* sheet = this;
    platform::dispatch::globalAsync([run, life, sheet, work = std::move(work)] {
        const quint64 token = run->token;
        // Reaches the sheet on the main thread only while it lives and this is still its run.
        const RunHop onMain = [life, sheet, token](std::function<void(QNPrepardEraseData&)> fn) {
            platform::dispatch::performOnMainThread(life, [sheet, token, fn = std::move(fn)] {
                if (sheet->isCurrentRun(token))
                    fn(*sheet);
            });
        };
        onMain([](QNPrepardEraseData& s) { s.startParseItems(); });
        work(*run, onMain);
        onMain([](QNPrepardEraseData& s) { s.stopParseItems(); });
        platform::dispatch::mainAsync([] { QNBackupRunGate::shared().workerEnded(); });
    });
}

void QNPrepardEraseData::parseDB() {
    startRunWorker([](Run& run, const RunHop& onMain) { runParseDB(run, onMain); });
}

void QNPrepardEraseData::runParseDB(Run& run, const RunHop& onMain) {
    const quint64 token = run.token;
    const int count = parseCount();
    const std::shared_ptr<QNBackupCleaner> cleaner = QNBackupCleaner::defaultBackupCleaner();
    if (cleaner)
        cleaner->updateBackupRootDirPath(run.targetFolder);
    QNBackupDatas& out = *run.result;
    const CancelFlag cancelled = &run.cancelled;
    auto records = [](const QNBackupRecordList& found) { return std::make_shared<QNBackupRecordList>(found); };

    for (int i = 1; i <= count; ++i) {
        if (run.cancelled.load())
            continue;
        const QNBackupRecordList found = cleaner ? search(*cleaner, i) : QNBackupRecordList{};
        static const char* const stepKeys[] = {"msg", "cal_rmder", "chis", "scook", "cach", "shis", "pveo",
                                               "nt", "msgAtt", "ntAtt", "kik", "viber", "line", "whatsapp"};
        if (cleaner)
            out.searchedCounts.insert(QString::fromLatin1(stepKeys[i - 1]), found.size());
        if (!found.isEmpty()) {
            switch (i) {
            case 1: {
                auto groups = std::make_shared<QNConversationGroupList>();
                auto attachments = std::make_shared<QNDateGroupList>();
                buildTxtDatas(found, *groups, *attachments, cancelled);
                out.msg = groups;
                out.msgAtt = attachments;
                break;
            }
            case 2: out.cal_rmder = records(found); break;
            case 3: out.chis = records(found); break;
            case 4: out.scook = records(found); break;
            case 5: out.cach = records(found); break;
            case 6: out.shis = records(found); break;
            case 7: out.pveo = buildPhotoDatas(found); break;
            case 8: out.nt = records(found); break;
            case 9: out.msgAtt = buildAttachments(found); break;
            case 10: out.ntAtt = buildAttachments(found); break;
            case 11: if (auto g = buildDataSourceKik(found, cancelled)) out.kik = g; break;
            case 12: if (auto g = buildDataSourceViber(found, cancelled)) out.viber = g; break;
            case 13: if (auto g = buildDataSourceLine(found, cancelled)) out.line = g; break;
            case 14: if (auto g = buildDataSourceWhatsapp(found, cancelled)) out.whatsapp = g; break;
            default: break;
            }
        }
        const std::optional<QVariantMap> progress = parseDBDictionary(i, count);
        onMain([token, progress](QNPrepardEraseData& s) { s.handleParseDBProgress(token, progress); });
    }
}
