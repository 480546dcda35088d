#include "platform/widgets/AttributedString.h"
#include "platform/widgets/Label.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

using namespace platform;

namespace {

QString shownText(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

TEST(AttributedStringTest, MarkupInTheTextIsShownLiterally) {
    const QString cases[] = {
        QStringLiteral("<b>&"),
        QStringLiteral("a &amp; b"),
        QStringLiteral("</span></div><i>x"),
        QStringLiteral("\"quoted\" 'single'"),
        QStringLiteral("two  spaces"),
        QStringLiteral("line1\nline2"),
    };
    for (const QString& text : cases) {
        TextAttributes a;
        a.foregroundColor = QColor(Qt::red);
        AttributedString s(text, a);
        EXPECT_EQ(shownText(s.toHtml()), text) << text.toStdString();
    }
}

TEST(AttributedStringTest, LabelShowsEscapedText) {
    Label label;
    label.setAttributedStringValue(AttributedString(QStringLiteral("<b>&")));
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    EXPECT_TRUE(label.text().contains(QStringLiteral("&lt;b&gt;&amp;")));
    EXPECT_FALSE(label.text().contains(QStringLiteral("<b>")));
    EXPECT_EQ(shownText(label.text()), QStringLiteral("<b>&"));

    QLabel plain;
    setAttributedText(&plain, AttributedString(QStringLiteral("<b>&")));
    EXPECT_EQ(shownText(plain.text()), QStringLiteral("<b>&"));
}

TEST(AttributedStringTest, HostileLinkAndFontStayInsideTheirAttributes) {
    TextAttributes a;
    a.link = QStringLiteral("https://x.invalid/?a=\"><b>boom</b>&q='1'");
    QFont f;
    f.setFamily(QStringLiteral("Evil'\";font-size:99pt"));
    f.setPointSize(13);
    a.font = f;
    a.underlineStyle = kUnderlineStyleSingle;
    AttributedString s(QStringLiteral("Help"), a);
    QTextDocument doc;
    doc.setHtml(s.toHtml());
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("Help"));
    const QTextFragment fragment = doc.begin().begin().fragment();
    ASSERT_TRUE(fragment.isValid());
    EXPECT_EQ(fragment.charFormat().anchorHref(), *a.link);
    EXPECT_TRUE(fragment.charFormat().fontUnderline());
    EXPECT_EQ(qRound(fragment.charFormat().fontPointSize()), 13);
}

TEST(AttributedStringTest, RunsSplitMergeAndAppend) {
    AttributedString s(QStringLiteral("Hello world"));
    TextAttributes red;
    red.foregroundColor = QColor(Qt::red);
    s.addAttributes(red, 6, 100);  // clipped at the end
    ASSERT_EQ(s.runs().size(), 2u);
    EXPECT_EQ(s.runs()[0].text, QStringLiteral("Hello "));
    EXPECT_EQ(s.runs()[1].text, QStringLiteral("world"));
    EXPECT_FALSE(s.attributesAt(0).foregroundColor.has_value());
    EXPECT_EQ(s.attributesAt(6).foregroundColor, QColor(Qt::red));
    EXPECT_FALSE(s.attributesAt(11).foregroundColor.has_value());

    TextAttributes centred;
    centred.alignment = TextAlignment::Center;
    s.addAttributes(centred);  // whole string, colour kept
    EXPECT_EQ(s.attributesAt(8).foregroundColor, QColor(Qt::red));
    EXPECT_EQ(s.alignment(), TextAlignment::Center);

    AttributedString tail(QStringLiteral("!"), s.attributesAt(8));
    s.append(tail);  // same attributes: joins the last run
    EXPECT_EQ(s.runs().size(), 2u);
    EXPECT_EQ(s.string(), QStringLiteral("Hello world!"));
    s.append(QString());
    EXPECT_EQ(s.length(), 12);

    s.setAttributes({}, 0, 12);
    EXPECT_EQ(s.runs().size(), 1u);
    EXPECT_EQ(s, AttributedString(QStringLiteral("Hello world!")));
}

TEST(AttributedStringTest, EmptyStringHasNoRuns) {
    AttributedString s(QString(), TextAttributes{});
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(s.runs().empty());
    EXPECT_EQ(shownText(s.toHtml()), QString());
}

TEST(AttributedStringTest, AlignmentValuesMatchThePlatform) {
    EXPECT_EQ(unsigned(TextAlignment::Left), 0u);
    EXPECT_EQ(unsigned(TextAlignment::Right), 1u);
    EXPECT_EQ(unsigned(TextAlignment::Center), 2u);
    EXPECT_EQ(fromQtAlignment(toQtAlignment(TextAlignment::Center)), TextAlignment::Center);
    EXPECT_EQ(fromQtAlignment(Qt::AlignRight | Qt::AlignVCenter), TextAlignment::Right);
}

}  // namespace
