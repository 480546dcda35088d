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

// Labels given an interface text, as a translated interface file may have,
// so that a label the sheet must leave alone shows whether it did.
class PanelWithInterfaceTexts : public QNWarningBeforeDeletePanel {
public:
    using QNWarningBeforeDeletePanel::QNWarningBeforeDeletePanel;
    static inline const QString kInterfaceText = QStringLiteral("from the interface file");

protected:
    QWidget* loadWindow() override {
        QWidget* w = QNWarningBeforeDeletePanel::loadWindow();
        for (platform::Label* label : {mLabelTooltip1.data(), mLabelTooltip2.data(), mLabelTooltip3.data()})
            label->setStringValue(kInterfaceText);
        return w;
    }
};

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
    const QString kept = PanelWithInterfaceTexts::kInterfaceText;
    struct Case {
        QStringList lines;
        QStringList shown;  // labels 1 to 3
    };
    const Case cases[] = {
        {{}, {kept, kept, kept}},
        {{"first", "second"}, {"first", "second", kept}},
        {{"first", "", "third"}, {"first", kept, "third"}},  // an empty line keeps its label too
        {{"1", "2", "3", "4"}, {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
        auto sheet = std::make_shared<PanelWithInterfaceTexts>(QStringLiteral("Erase All Data"), c.lines);
        sheet->window();
        const QStringList shown{sheet->mLabelTooltip1->stringValue(), sheet->mLabelTooltip2->stringValue(),
                                sheet->mLabelTooltip3->stringValue()};
        EXPECT_EQ(shown, c.shown) << c.lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(sheet->window()->windowTitle(), QStringLiteral("Erase All Data"));
    }
}

TEST_F(WarningPanelTest, OpensWithTheWordFieldFocusedAndTakesItsKeys) {
    host.window.show();
    open({});
    pump();
    ASSERT_EQ(host.window.focusWidget(), panel->mTxtInput.data());
    QTest::keyClick(panel->mTxtInput, Qt::Key_Return);  // nothing typed: Confirm is off
    EXPECT_TRUE(host.codes.isEmpty());
    QTest::keyClicks(panel->mTxtInput, word());
    QTest::keyClick(panel->mTxtInput, Qt::Key_Return);
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnDone});

    open({});
    pump();
    QTest::keyClick(host.window.focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(host.codes, (QList<int>{platform::kSheetReturnDone, platform::kSheetReturnBack}));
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
        {"escape", [](QNFindiPhoneWarning& w) { QTest::keyClick(w.window(), Qt::Key_Escape); },
         platform::kSheetReturnBack},
        {"return is no key of this sheet", [](QNFindiPhoneWarning& w) {
             QTest::keyClick(w.window(), Qt::Key_Return);
             QTest::mouseClick(w.btnTryAgain, Qt::LeftButton);
         },
         platform::kSheetReturnContinue},
    };
    host.window.show();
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
