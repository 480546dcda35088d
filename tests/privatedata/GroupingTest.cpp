#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "PrivateDataTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using privatedata_test::record;

namespace {

using Values = QVariantMap;
using Builder = std::function<QNConversationGroupListRef(const QNBackupRecordList&, QNPrepardEraseData::CancelFlag)>;

struct ExpectedGroup {
    QList<int> records;  // indexes into the input
    std::optional<QString> date;             // nullopt: absent
    std::optional<QString> chat_identifier;  // nullopt: absent
};

struct ConversationCase {
    const char* name;
    QString kind;
    QList<Values> input;
    QList<ExpectedGroup> groups;
};

QNConversationGroupListRef buildMessages(const QNBackupRecordList& records, QNPrepardEraseData::CancelFlag cancelled) {
    auto groups = std::make_shared<QNConversationGroupList>();
    QNDateGroupList attachments;
    QNPrepardEraseData::buildTxtDatas(records, *groups, attachments, cancelled);
    EXPECT_TRUE(attachments.isEmpty());
    return groups;
}

Builder builderFor(const QString& kind) {
    if (kind == QLatin1String("msg"))
        return buildMessages;
    if (kind == QLatin1String("kik"))
        return &QNPrepardEraseData::buildDataSourceKik;
    if (kind == QLatin1String("viber"))
        return &QNPrepardEraseData::buildDataSourceViber;
    if (kind == QLatin1String("line"))
        return &QNPrepardEraseData::buildDataSourceLine;
    return &QNPrepardEraseData::buildDataSourceWhatsapp;
}

const QString kNull;

std::optional<QString> opt(const QString& s) {
    return s.isNull() ? std::nullopt : std::optional<QString>(s);
}

class ConversationGrouping : public ::testing::TestWithParam<ConversationCase> {};

TEST_P(ConversationGrouping, GroupsByKeyInOrderOfFirstRecords) {
    const ConversationCase& c = GetParam();
    QNBackupRecordList input;
    for (const Values& v : c.input)
        input << record(c.kind, v);
    const QNConversationGroupListRef groups = builderFor(c.kind)(input, nullptr);
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), c.groups.size());
    for (int g = 0; g < c.groups.size(); ++g) {
        SCOPED_TRACE(g);
        const QNConversationGroup& got = *groups->at(g);
        const ExpectedGroup& want = c.groups[g];
        ASSERT_EQ(got.data.size(), want.records.size());
        for (int r = 0; r < want.records.size(); ++r)
            EXPECT_EQ(got.data[r], input[want.records[r]]) << "record " << r;  // the very objects
        EXPECT_EQ(opt(got.date), want.date);
        EXPECT_EQ(opt(got.chat_identifier), want.chat_identifier);
        EXPECT_TRUE(got.isSelected.load());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConversationGrouping,
    ::testing::Values(
        ConversationCase{"MessagesInterleavedWithoutTextAndWithoutChat",
                         QStringLiteral("msg"),
                         {{{"chat_id", 1}, {"text", "hi"}, {"messageDate", "2024-01-02 10:00"}, {"chat_identifier", "+1"}},
                          {{"chat_id", 2}, {"text", "yo"}, {"chat_identifier", "+2"}},
                          {{"chat_id", 1}, {"text", "again"}, {"messageDate", "later"}},
                          {{"chat_id", 3}, {"text", ""}},
                          {{"chat_id", 4}},
                          {{"text", "no chat one"}},
                          {{"chat_id", "1"}, {"text", "same text form"}},
                          {{"text", "no chat two"}, {"messageDate", "d"}}},
                         {{{0, 2, 6}, QStringLiteral("2024-01-02 10:00"), QStringLiteral("+1")},
                          {{1}, std::nullopt, QStringLiteral("+2")},
                          {{5, 7}, std::nullopt, std::nullopt}}},
        // The key is the chat id's text form: 1, 1.0 and "1" meet, "01" and 1.5 do not.
        ConversationCase{"MessagesByTextFormOfTheChatId",
                         QStringLiteral("msg"),
                         {{{"chat_id", 1}, {"text", "a"}},
                          {{"chat_id", "01"}, {"text", "b"}},
                          {{"chat_id", 1.0}, {"text", "c"}},
                          {{"chat_id", "1"}, {"text", "d"}},
                          {{"chat_id", 1.5}, {"text", "e"}},
                          {{"chat_id", "1.5"}, {"text", "f"}},
                          {{"chat_id", "(null)"}, {"text", "g"}},
                          {{"text", "h"}}},
                         {{{0, 2, 3}, std::nullopt, std::nullopt},
                          {{1}, std::nullopt, std::nullopt},
                          {{4, 5}, std::nullopt, std::nullopt},
                          {{6}, std::nullopt, std::nullopt},
                          {{7}, std::nullopt, std::nullopt}}},
        ConversationCase{"KikNamesByDisplayNameThenIntegerUserID",
                         QStringLiteral("kik"),
                         {{{"userID", 7}, {"displayName", "Ann"}, {"recvTimestamp", "t1"}},
                          {{"userID", 8}, {"displayName", ""}},
                          {{"userID", 7}, {"displayName", "Other"}},
                          {{"userID", "12abc"}},
                          {{"displayName", ""}},
                          {{"userID", 8}}},
                         {{{0, 2}, QStringLiteral("t1"), QStringLiteral("Ann")},
                          {{1, 5}, std::nullopt, QStringLiteral("8")},
                          {{3}, std::nullopt, QStringLiteral("12")},
                          {{4}, std::nullopt, QStringLiteral("")}}},
        ConversationCase{"ViberByPhoneNamedByFirstNonEmptyName",
                         QStringLiteral("viber"),
                         {{{"strPhoneNumber", "+100"}, {"strDate", "d1"}},
                          {{"strPhoneNumber", "+200"}, {"strDisplayShortName", ""}, {"strDisplayFullName", "Bo Full"},
                           {"strContactName", "Bo"}},
                          {{"strPhoneNumber", ""}, {"strDisplayShortName", "skipped"}},
                          {{"strDisplayShortName", "no phone"}},
                          {{"strPhoneNumber", "+100"}, {"strDisplayShortName", "late name"}},
                          {{"strPhoneNumber", "+300"}, {"strDisplayShortName", "Cy"}, {"strContactName", "C"}}},
                         {{{0, 4}, QStringLiteral("d1"), QStringLiteral("+100")},
                          {{1}, std::nullopt, QStringLiteral("Bo Full")},
                          {{5}, std::nullopt, QStringLiteral("Cy")}}},
        ConversationCase{"LineByNumberWithEmptyDefaults",
                         QStringLiteral("line"),
                         {{{"numChatPK", 5}, {"strName", "Dee"}, {"strDate", "d5"}},
                          {{"numChatPK", 6}},
                          {{"numChatPK", 5.0}},
                          {{"strName", "no chat"}},
                          {{"numChatPK", qint64(5)}}},
                         {{{0, 2, 4}, QStringLiteral("d5"), QStringLiteral("Dee")},
                          {{1}, QStringLiteral(""), QStringLiteral("")}}},
        ConversationCase{"WhatsAppByNumberWithAbsentNames",
                         QStringLiteral("whatsapp"),
                         {{{"numChatID", 9}, {"strMsgDate", "w1"}, {"strSessionPartnerName", "Eve"}},
                          {{"strMsgDate", "no chat"}},
                          {{"numChatID", 10}},
                          {{"numChatID", 9.0}, {"strSessionPartnerName", "Not first"}}},
                         {{{0, 3}, QStringLiteral("w1"), QStringLiteral("Eve")},
                          {{2}, std::nullopt, std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConversationGroupingEdges, EmptyInputAndCancellation) {
    for (const QString kind : {"kik", "viber", "line", "whatsapp"}) {
        SCOPED_TRACE(kind.toStdString());
        EXPECT_EQ(builderFor(kind)({}, nullptr), nullptr);
        // Cancelled while it ran: nothing of that step is kept.
        std::atomic<bool> cancelled{true};
        QNBackupRecordList one{record(kind, {{"userID", 1}, {"strPhoneNumber", "1"}, {"numChatPK", 1}, {"numChatID", 1}})};
        EXPECT_EQ(builderFor(kind)(one, &cancelled), nullptr);
        cancelled = false;
        EXPECT_NE(builderFor(kind)(one, &cancelled), nullptr);
    }
    // The message builder keeps what it made before the cancellation.
    std::atomic<bool> cancelled{true};
    QNConversationGroupList groups;
    QNDateGroupList attachments;
    QNPrepardEraseData::buildTxtDatas({record("msg", {{"chat_id", 1}, {"text", "x"}})}, groups, attachments, &cancelled);
    EXPECT_TRUE(groups.isEmpty());
}

struct DateCase {
    const char* name;
    QList<QVariant> createDates;  // invalid: nil
    QList<std::pair<QString, QList<int>>> groups;
};

class DateGrouping : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateGrouping, GroupsByDateWordInOrderOfFirstItems) {
    const DateCase& c = GetParam();
    QNBackupRecordList items;
    for (const QVariant& d : c.createDates)
        items << record(QStringLiteral("pveo"), d.isValid() ? Values{{"createDate", d}} : Values{});
    for (auto build : {&QNPrepardEraseData::buildPhotoDatas, &QNPrepardEraseData::buildAttachments}) {
        const QNDateGroupListRef groups = build(items);
        ASSERT_TRUE(groups);
        ASSERT_EQ(groups->size(), c.groups.size());
        for (int g = 0; g < c.groups.size(); ++g) {
            EXPECT_EQ(groups->at(g)->title, c.groups[g].first);
            ASSERT_EQ(groups->at(g)->data.size(), c.groups[g].second.size());
            for (int i = 0; i < c.groups[g].second.size(); ++i)
                EXPECT_EQ(groups->at(g)->data[i], items[c.groups[g].second[i]]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dates, DateGrouping,
    ::testing::Values(
        DateCase{"InterleavedDays", {"2024-01-01 10:00", "2024-01-02 09:00", "2024-01-01 23:59"},
                 {{"2024-01-01", {0, 2}}, {"2024-01-02", {1}}}},
        DateCase{"WithoutBlankLeadingBlankAndNil", {"nodate", QVariant(), " 10:00", "nodate", " 11:00"},
                 {{"nodate", {0, 3}}, {"", {2, 4}}}},
        DateCase{"OnlyNil", {QVariant(), QVariant()}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseProgress, DictionaryRules) {
    EXPECT_FALSE(QNPrepardEraseData::parseDBDictionary(0, 14));
    EXPECT_FALSE(QNPrepardEraseData::parseDBDictionary(1, 0));
    const auto d = QNPrepardEraseData::parseDBDictionary(20, 14);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->value("index").toInt(), 20);
    EXPECT_EQ(d->value("count").toInt(), 20);
}

TEST(BackupDatas, KindsByKeyAndShape) {
    QNBackupDatas datas;
    EXPECT_TRUE(datas.presentKeys().isEmpty());
    datas.msg = std::make_shared<QNConversationGroupList>();
    datas.pveo = std::make_shared<QNDateGroupList>(QNDateGroupList{std::make_shared<QNDateGroup>()});
    datas.nt = std::make_shared<QNBackupRecordList>();
    EXPECT_EQ(datas.presentKeys(), (QStringList{"msg", "pveo", "nt"}));
    EXPECT_FALSE(datas.hasData("msg"));
    EXPECT_TRUE(datas.hasData("pveo"));
    EXPECT_EQ(datas.conversations("msg"), datas.msg);
    EXPECT_EQ(datas.dateGroups("msg"), nullptr);
    EXPECT_EQ(datas.records("nt"), datas.nt);
    EXPECT_EQ(QNBackupDatas::shapeOf("wechat"), QNBackupDataShape::Conversations);
    EXPECT_EQ(QNBackupDatas::shapeOf("ntAtt"), QNBackupDataShape::DateGroups);
    EXPECT_EQ(QNBackupDatas::shapeOf("chis"), QNBackupDataShape::Records);
    EXPECT_FALSE(QNBackupDatas::shapeOf("../msg"));
}

}  // namespace
