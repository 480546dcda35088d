#include "Kestrine/shell/NSAttributedString+Utility.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/NSFont+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNHyperLinkString.h"
#include "Kestrine/shell/QNHyperlinkButton.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace NSControlUtility;

namespace {

const QColor kRed = QColor::fromRgbF(1, 0, 0, 1);

TEST(UpdateTextColor, LabelGetsAttributedValueInColourSizeAndItsOwnAlignment)
{
    platform::Label label;
    label.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    updateTextColor_title_fontSize(&label, kRed, QStringLiteral("Total"), 22);
    const platform::AttributedString value = label.attributedStringValue();
    EXPECT_EQ(value.string(), QStringLiteral("Total"));
    const platform::TextAttributes a = value.attributesAt(0);
    ASSERT_TRUE(a.font && a.foregroundColor && a.alignment);
    EXPECT_EQ(a.font->pixelSize(), 22);
    EXPECT_EQ(a.font->family(), label.font().family());
    EXPECT_EQ(*a.foregroundColor, kRed);
    EXPECT_EQ(*a.alignment, platform::TextAlignment::Center);
}

TEST(UpdateTextColor, NullOrEmptyTitleOrMissingColourOrFontChangesNothing)
{
    platform::Label label;
    updateTextColor_title_fontSize(&label, kRed, QStringLiteral("before"), 14);
    const platform::AttributedString before = label.attributedStringValue();
    updateTextColor_title_fontSize(&label, kRed, QString(), 20);
    updateTextColor_title_fontSize(&label, kRed, QStringLiteral(""), 20);
    updateTextColor_title(&label, kRed, QString());
    updateTextColor_title(&label, QColor(), QStringLiteral("after"));
    updateTextColor_title_font(&label, kRed, QStringLiteral("after"), std::nullopt);
    updateText_font(&label, QString(), QFont());
    updateText_font(&label, QStringLiteral("after"), std::nullopt);
    EXPECT_EQ(label.attributedStringValue(), before);
    updateTextColor_title(nullptr, kRed, QStringLiteral("x"));  // no crash
}

TEST(UpdateTextColor, PlainButtonGetsTheAttributedTitle)
{
    platform::Button button(QStringLiteral("old"));
    updateTextColor_title_fontSize(&button, kRed, QStringLiteral("Quick Scan"), 18);
    ASSERT_TRUE(button.hasAttributedTitle());
    EXPECT_EQ(button.attributedTitle().string(), QStringLiteral("Quick Scan"));
    EXPECT_EQ(button.attributedTitle().attributesAt(0).font->pixelSize(), 18);
}

TEST(UpdateTextColor, ButtonSubclassGetsTheAttributedValueNotTheTitle)
{
    QNHyperlinkButton button;
    button.setTitle(QStringLiteral("plain"));
    updateTextColor_title(&button, kRed, QStringLiteral("styled"));
    EXPECT_FALSE(button.hasAttributedTitle());
    EXPECT_EQ(button.title(), QStringLiteral("plain"));
    EXPECT_EQ(button.attributedStringValue().string(), QStringLiteral("styled"));
    EXPECT_EQ(*button.attributedStringValue().attributesAt(0).foregroundColor, kRed);
}

// A button shows its title: a string value set on it leaves its look alone.
TEST(UpdateTextColor, StringValueOnAButtonLeavesItsFont)
{
    QNHyperlinkButton subclass;
    platform::Button plain(QStringLiteral("title"));
    const QFont subclassFont = subclass.font();
    const QFont plainFont = plain.font();
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"fontSize on a subclass", [&] { updateTextColor_title_fontSize(&subclass, kRed, QStringLiteral("styled"), 30); }},
        {"font on a subclass", [&] { updateTextColor_title_font(&subclass, kRed, QStringLiteral("styled"), QFont(QStringLiteral("Courier"), 31)); }},
        {"updateText on a subclass", [&] { updateText_font(&subclass, QStringLiteral("value"), QFont(QStringLiteral("Courier"), 32)); }},
        {"updateText on a plain button", [&] { updateText_font(&plain, QStringLiteral("value"), QFont(QStringLiteral("Courier"), 33)); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        EXPECT_EQ(subclass.font(), subclassFont) << name;
        EXPECT_EQ(plain.font(), plainFont) << name;
    }
    EXPECT_EQ(subclass.attributedStringValue().string(), QStringLiteral("value"));
    EXPECT_EQ(plain.attributedStringValue().string(), QStringLiteral("value"));
    EXPECT_EQ(plain.title(), QStringLiteral("title"));

    // A label shows its value, so it takes the font (a later re-colour keeps the size).
    platform::Label label;
    updateText_font(&label, QStringLiteral("value"), QFont(QStringLiteral("Courier"), 33));
    EXPECT_DOUBLE_EQ(label.font().pointSizeF(), 33.0);
}

TEST(UpdateTextColor, RecolourKeepsTextAndTheSizeItWasGiven)
{
    platform::Label label;
    updateTextColor_title_fontSize(&label, QNCommonUtilities::textColor(), QStringLiteral("Name"), 22);
    updateTextColor(&label, kRed);
    const platform::TextAttributes a = label.attributedStringValue().attributesAt(0);
    EXPECT_EQ(label.stringValue(), QStringLiteral("Name"));
    EXPECT_EQ(*a.foregroundColor, kRed);
    EXPECT_EQ(a.font->pixelSize(), 22);

    platform::Button button;
    updateTextColor_title_fontSize(&button, QNCommonUtilities::textColor(), QStringLiteral("Erase"), 12);
    updateTextColor(&button, kRed);
    EXPECT_EQ(button.attributedTitle().string(), QStringLiteral("Erase"));
    EXPECT_EQ(*button.attributedTitle().attributesAt(0).foregroundColor, kRed);
    EXPECT_EQ(button.attributedTitle().attributesAt(0).font->pixelSize(), 12);
}

TEST(UpdateText, SetsTheValueInTheFontWithoutColourAlsoOnButtons)
{
    platform::Button button(QStringLiteral("title"));
    const QFont font(QStringLiteral("Helvetica"), 15);
    updateText_font(&button, QStringLiteral("value"), font);
    EXPECT_FALSE(button.hasAttributedTitle());
    const platform::TextAttributes a = button.attributedStringValue().attributesAt(0);
    EXPECT_EQ(button.attributedStringValue().string(), QStringLiteral("value"));
    EXPECT_FALSE(a.foregroundColor.has_value());
    EXPECT_DOUBLE_EQ(a.font->pointSizeF(), 15.0);
    EXPECT_TRUE(a.alignment.has_value());
}

TEST(AttributeTextColor, NilColourAndFontStillGiveLeftAlignedText)
{
    const auto text = NSAttributedStringUtility::attributeTextColor_title_font(QColor(), QStringLiteral("abc"), std::nullopt);
    ASSERT_TRUE(text.has_value());
    const platform::TextAttributes a = text->attributesAt(0);
    EXPECT_FALSE(a.foregroundColor.has_value());
    EXPECT_FALSE(a.font.has_value());
    ASSERT_TRUE(a.alignment.has_value());
    EXPECT_EQ(*a.alignment, platform::TextAlignment::Left);
    EXPECT_EQ(text->string(), QStringLiteral("abc"));
}

TEST(AttributeTextColor, NullOrEmptyTitleGivesNil)
{
    EXPECT_FALSE(NSAttributedStringUtility::attributeTextColor_title_font(kRed, QString(), QFont()).has_value());
    EXPECT_FALSE(NSAttributedStringUtility::attributeTextColor_title_font(kRed, QStringLiteral(""), QFont()).has_value());
}

TEST(AttributeTextColor, GivenColourFontAndAlignmentCoverTheWholeTitle)
{
    const QFont font(QStringLiteral("Helvetica"), 13);
    const auto text = NSAttributedStringUtility::attributeTextColor_title_font_alignment(
        kRed, QStringLiteral("two words"), font, static_cast<unsigned>(platform::TextAlignment::Center));
    ASSERT_TRUE(text.has_value());
    for (qsizetype i : {qsizetype(0), text->length() - 1}) {
        const platform::TextAttributes a = text->attributesAt(i);
        EXPECT_EQ(*a.foregroundColor, kRed);
        EXPECT_EQ(*a.font, font);
        EXPECT_EQ(*a.alignment, platform::TextAlignment::Center);
    }
}

TEST(NewFont, SameFaceAtTheGivenSizeAndNilForNil)
{
    EXPECT_FALSE(NSFontUtility::newFont(std::nullopt, 12).has_value());
    QFont bold(QStringLiteral("Helvetica"), 10);
    bold.setBold(true);
    const auto font = NSFontUtility::newFont(bold, 24);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->family(), bold.family());
    EXPECT_TRUE(font->bold());
    EXPECT_EQ(font->pixelSize(), 24);
}

TEST(HyperLinkString, EmptyTextGivesAnEmptyString)
{
    const auto text = QNHyperLinkString::hyperlinkFromString_withURL(QString(), QUrl(QStringLiteral("https://example.org/help")));
    EXPECT_TRUE(text.isEmpty());
}

TEST(HyperLinkString, LinkColourUnderlineAndUrlOverTheWholeText)
{
    const QUrl url(QStringLiteral("https://example.org/help?topic=trust"));
    const auto text = QNHyperLinkString::hyperlinkFromString_withURL(QStringLiteral("Get help"), url);
    ASSERT_EQ(text.string(), QStringLiteral("Get help"));
    for (qsizetype i : {qsizetype(0), text.length() - 1}) {
        const platform::TextAttributes a = text.attributesAt(i);
        EXPECT_EQ(*a.link, url.toString(QUrl::FullyEncoded));
        EXPECT_EQ(*a.foregroundColor, QNCommonUtilities::linkColor());
        EXPECT_EQ(*a.underlineStyle, platform::kUnderlineStyleSingle);
        EXPECT_FALSE(a.font.has_value());
    }
    const QFont font(QStringLiteral("Helvetica"), 11);
    const auto withFont = QNHyperLinkString::hyperlinkFromString_withURL_font(QStringLiteral("x"), url, font);
    EXPECT_EQ(*withFont.attributesAt(0).font, font);
}

TEST(HyperlinkButton, LooksLikeALinkAndKeepsItsClick)
{
    QNHyperlinkButton button;
    EXPECT_FALSE(button.isBordered());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(button.isPlainButton());

    button.installInternalClick(QString());
    EXPECT_FALSE(button.hasAttributedTitle());
    EXPECT_TRUE(button.title().isEmpty());

    button.installInternalClick(QStringLiteral("Device not recognised?"));
    EXPECT_EQ(button.title(), QStringLiteral("Device not recognised?"));
    ASSERT_TRUE(button.hasAttributedTitle());
    const platform::TextAttributes a = button.attributedTitle().attributesAt(0);
    EXPECT_EQ(*a.underlineStyle, platform::kUnderlineStyleSingle);
    EXPECT_EQ(*a.foregroundColor, QNCommonUtilities::linkColor());
    EXPECT_EQ(*a.font, QApplication::font());

    QSignalSpy clicks(&button, &QPushButton::clicked);
    button.resize(200, 24);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
