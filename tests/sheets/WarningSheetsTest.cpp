#include "Kestrine/shell/QNFindiPhoneWarning.h"
#include "Kestrine/shell/QNWarningBeforeDeletePanel.h"
#include "SheetsTestSupport.h"
#include "platform/core/Localization.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace sheets_test;

namespace {

QString word() {
    return platform::localizedString(QStringLiteral("delete.confirm.placeholder"));
}

struct TypedCase {
    const char* typed;
    bool matches;
};

}  // namespace

// The word is compared whole and ignoring case; spaces are never trimmed.
TEST(QNWarningBeforeDeletePanelWord, RulesForTheTypedWord) {
    const TypedCase cases[] = {
        {"DELETE", true},  {"delete", true},  {"DeLeTe", true},   {"DELETE ", false}, {" DELETE", false},
        {"DELET", false},  {"DELETED", false}, {"", false},       {"D E L E T E", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QNWarningBeforeDeletePanel::typedWordMatches(QString::fromLatin1(c.typed), QStringLiteral("DELETE")),
                  c.matches)
            << c.typed;
    // No word: nothing ever matches, not even an empty text.
    EXPECT_FALSE(QNWarningBeforeDeletePanel::typedWordMatches(QString(), QString()));
    EXPECT_FALSE(QNWarningBeforeDeletePanel::typedWordMatches(QStringLiteral("x"), QString()));
}

TEST(QNWarningBeforeDeletePanelWord, InstructionNeedsTheMarkerAndAWord) {
    struct Case {
        const char* tooltips;
        const char* word;
        const char* shown;  // nullptr: no instruction, Confirm can never be enabled
    };
    const Case cases[] = {
        {"Type \"placeholder\" to go on", "ERASE", "Type \"ERASE\" to go on"},
        {"\"placeholder\"", "ERASE", "\"ERASE\""},
        {"a \"placeholder\" b \"placeholder\" c", "X", "a \"X\" b "},  // later pieces dropped
        {"Type placeholder to go on", "ERASE", nullptr},                   // marker needs its quotes
        {"Type the word", "ERASE", nullptr},
        {"Type \"placeholder\"", "", nullptr},
    };
    for (const auto& c : cases) {
        const auto text = QNWarningBeforeDeletePanel::instructionText(QString::fromLatin1(c.tooltips),
                                                                      QString::fromLatin1(c.word), std::nullopt);
        if (!c.shown) {
            EXPECT_FALSE(text.has_value()) << c.tooltips;
            continue;
        }
        ASSERT_TRUE(text.has_value()) << c.tooltips;
        EXPECT_EQ(text->string(), QString::fromLatin1(c.shown));
    }
}

class WarningPanelTest : public ::testing::Test {
protected:
    void TearDown() override {
        panel.reset();
        pump();
    }
    HostWindow host;
    std::shared_ptr<QNWarningBeforeDeletePanel> panel;

    void open(const QStringList& lines) {
        panel = std::make_shared<QNWarningBeforeDeletePanel>(QStringLiteral("Erase All Data"), lines);
        panel->window();
        host.window.beginSheet(panel.get(), host.recorder());
    }
};

TEST_F(WarningPanelTest, TypingTheWordTogglesConfirm) {
    ASSERT_EQ(word(), QStringLiteral("DELETE"));  // the shipped English word
    open({QStringLiteral("one")});
    QLineEdit* input = panel->mTxtInput;
    ASSERT_TRUE(input);
    EXPECT_EQ(input->placeholderText(), word());
    EXPECT_FALSE(panel->mBtnOK->isEnabled());

    QTest::keyClicks(input, QStringLiteral("delet"));
    EXPECT_FALSE(panel->mBtnOK->isEnabled());
    QTest::keyClicks(input, QStringLiteral("e"));
    EXPECT_TRUE(panel->mBtnOK->isEnabled());
    QTest::keyClicks(input, QStringLiteral(" "));
    EXPECT_FALSE(panel->mBtnOK->isEnabled()) << "a trailing space is part of the text";
    QTest::keyClick(input, Qt::Key_Backspace);
    EXPECT_TRUE(panel->mBtnOK->isEnabled());
    input->clear();
    EXPECT_FALSE(panel->mBtnOK->isEnabled());
}

TEST_F(WarningPanelTest, InstructionShowsTheWordBetweenQuotes) {
    open({});
    const platform::AttributedString text = panel->mLabelInput->attributedStringValue();
    EXPECT_TRUE(text.string().contains(QStringLiteral("\"DELETE\""))) << text.string().toStdString();
    ASSERT_EQ(text.runs().size(), 3u);
    EXPECT_EQ(text.runs()[1].text, word());
    EXPECT_EQ(text.runs()[1].attributes.foregroundColor, QNCommonUtilities::linkColor());
    EXPECT_EQ(text.runs()[0].attributes.foregroundColor, QColor(Qt::black));
}

TEST_F(WarningPanelTest, ShowsAtMostThreeLinesAndKeepsUnusedLabels) {
    open({QStringLiteral("first"), QStringLiteral("second")});
    EXPECT_EQ(panel->mLabelTooltip1->stringValue(), QStringLiteral("first"));
    EXPECT_EQ(panel->mLabelTooltip2->stringValue(), QStringLiteral("second"));
    EXPECT_EQ(panel->mLabelTooltip3->stringValue(), QString());  // as the interface file has it

    auto four = std::make_shared<QNWarningBeforeDeletePanel>(
        QStringLiteral("c"), QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    four->window();
    EXPECT_EQ(four->mLabelTooltip3->stringValue(), QStringLiteral("3"));
    EXPECT_EQ(panel->window()->windowTitle(), QStringLiteral("Erase All Data"));
}

TEST_F(WarningPanelTest, ConfirmAndCancelEndWithTheirCodes) {
    open({});
    QTest::keyClicks(panel->mTxtInput, word());
    QTest::mouseClick(panel->mBtnOK, Qt::LeftButton);
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnDone});

    open({});
    QTest::mouseClick(panel->mBtnCancel, Qt::LeftButton);
    EXPECT_EQ(host.codes, (QList<int>{platform::kSheetReturnDone, platform::kSheetReturnBack}));
}

TEST_F(WarningPanelTest, DeviceGoneCancels) {
    open({});
    postDeviceEvent(QStringLiteral("dddd"));
    EXPECT_TRUE(host.codes.isEmpty()) << "handled on a later main-thread turn";
    pump();
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnBack});
}

class FindiPhoneWarningTest : public ::testing::Test {
protected:
    void TearDown() override { pump(); }
    HostWindow host;
};

TEST_F(FindiPhoneWarningTest, TryAgainCancelAndCloseButton) {
    struct Case {
        const char* what;
        std::function<void(QNFindiPhoneWarning&)> act;
        int code;
    };
    const Case cases[] = {
        {"try again", [](QNFindiPhoneWarning& w) { QTest::mouseClick(w.btnTryAgain, Qt::LeftButton); },
         platform::kSheetReturnContinue},
        {"cancel", [](QNFindiPhoneWarning& w) { QTest::mouseClick(w.btnCancel, Qt::LeftButton); },
         platform::kSheetReturnBack},
        {"close button", [](QNFindiPhoneWarning& w) { w.window()->close(); }, platform::kSheetReturnBack},
        {"device gone", [](QNFindiPhoneWarning&) { postDeviceEvent(QStringLiteral("dddd")); pump(); },
         platform::kSheetReturnBack},
    };
    for (const auto& c : cases) {
        host.codes.clear();
        auto warning = std::make_shared<QNFindiPhoneWarning>();
        warning->window();
        host.window.beginSheet(warning.get(), host.recorder());
        c.act(*warning);
        EXPECT_EQ(host.codes, QList<int>{c.code}) << c.what;
    }
}

TEST_F(FindiPhoneWarningTest, DisconnectionBeforeShownEndsNothing) {
    auto warning = std::make_shared<QNFindiPhoneWarning>();
    postDeviceEvent(QStringLiteral("dddd"));
    pump();
    EXPECT_FALSE(warning->isWindowLoaded());
    host.window.beginSheet(warning.get(), host.recorder());
    pump();
    EXPECT_TRUE(host.codes.isEmpty());
    EXPECT_TRUE(host.window.hasSheet(warning.get()));
}

TEST_F(FindiPhoneWarningTest, LinksAreClickableAndSecondIsHidden) {
    auto warning = std::make_shared<QNFindiPhoneWarning>();
    warning->window();
    EXPECT_TRUE(warning->txtFindIPhoneLink->linksClickable());
    EXPECT_FALSE(warning->txtFindIPhoneLink->isEditable());
    const auto link = warning->txtFindIPhoneLink->attributedStringValue().attributesAt(0).link;
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(*link, platform::localizedString(QStringLiteral("url.findMyiPhoneHow"), QStringLiteral("profile")));
    EXPECT_TRUE(warning->txtFindiPhoneToolTips->isHidden());
    EXPECT_EQ(warning->btnTryAgain->title(), platform::localizedString(QStringLiteral("findiPhone.tryAgain.text")));
}
