#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/Label.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace platform;

namespace {

struct ClickCase {
    int before;
    int after;
};

std::string clickCaseName(const ::testing::TestParamInfo<ClickCase>& info) {
    static const char* const names[] = {"Mixed", "Off", "On"};
    return std::string("From") + names[info.param.before + 1];
}

class CheckBoxClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(CheckBoxClick, ClickNeverLeavesMixed) {
    CheckBox box(QStringLiteral("All"));
    box.setState(GetParam().before);
    ASSERT_EQ(box.state(), GetParam().before);
    int actions = 0;
    int stateSeen = 99;
    box.setAction([&](CheckBox* b) {
        ++actions;
        stateSeen = b->state();
    });
    box.show();
    QTest::mouseClick(&box, Qt::LeftButton, {}, box.rect().center());
    EXPECT_EQ(box.state(), GetParam().after);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(stateSeen, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(States, CheckBoxClick,
                         ::testing::Values(ClickCase{kCheckStateOff, kCheckStateOn},
                                           ClickCase{kCheckStateOn, kCheckStateOff},
                                           ClickCase{kCheckStateMixed, kCheckStateOn}),
                         clickCaseName);

TEST(CheckBoxTest, StateValuesAndMixedPermission) {
    CheckBox box;
    int actions = 0;
    box.setAction([&](CheckBox*) { ++actions; });
    const std::pair<int, int> cases[] = {{1, 1}, {0, 0}, {-1, -1}, {7, 1}};
    for (auto [in, out] : cases) {
        box.setState(in);
        EXPECT_EQ(box.state(), out) << in;
    }
    EXPECT_EQ(actions, 0);  // code never fires the action
    box.setState(-1);
    box.setAllowsMixedState(false);
    EXPECT_EQ(box.state(), 1);
    box.setState(-1);
    EXPECT_EQ(box.state(), 1);
}

TEST(CheckBoxTest, RepresentedObjectAndTag) {
    CheckBox box;
    auto record = std::make_shared<int>(42);
    box.setRepresentedObject(record);
    box.setTag(-7);
    ASSERT_NE(box.representedAs<std::shared_ptr<int>>(), nullptr);
    EXPECT_EQ(**box.representedAs<std::shared_ptr<int>>(), 42);
    EXPECT_EQ(box.representedAs<QString>(), nullptr);
    EXPECT_EQ(box.tag(), -7);
}

class LinkButton : public Button {};
class OwnCheckBox : public CheckBox {};

TEST(ControlTest, PlainButtonMeansExactlyTheButtonClass) {
    Button button;
    LinkButton link;
    CheckBox box;
    OwnCheckBox ownBox;
    Label label;
    EXPECT_TRUE(asControl(&button)->isPlainButton());
    EXPECT_FALSE(asControl(&link)->isPlainButton());
    EXPECT_TRUE(asControl(&box)->isPlainButton());
    EXPECT_FALSE(asControl(&ownBox)->isPlainButton());
    EXPECT_FALSE(asControl(&label)->isPlainButton());
    QWidget plain;
    EXPECT_EQ(asControl(&plain), nullptr);
}

TEST(ControlTest, ButtonKeepsAttributedValueApartFromItsTitle) {
    LinkButton link;
    link.setTitle(QStringLiteral("Help"));
    link.setAttributedStringValue(AttributedString(QStringLiteral("value")));
    EXPECT_EQ(link.title(), QStringLiteral("Help"));
    EXPECT_EQ(link.attributedStringValue().string(), QStringLiteral("value"));

    TextAttributes red;
    red.foregroundColor = QColor(Qt::red);
    link.setAttributedTitle(AttributedString(QStringLiteral("Link"), red));
    EXPECT_EQ(link.title(), QStringLiteral("Link"));
    EXPECT_TRUE(link.hasAttributedTitle());
    link.setTitle(QStringLiteral("Plain"));
    EXPECT_FALSE(link.hasAttributedTitle());
}

TEST(ControlTest, AttributedTitleIsDrawnInItsColour) {
    Button button;
    button.setBordered(false);
    button.resize(120, 40);
    TextAttributes a;
    a.foregroundColor = QColor(0, 200, 0);
    QFont f = button.font();
    f.setPointSize(28);
    f.setBold(true);
    a.font = f;
    button.setAttributedTitle(AttributedString(QStringLiteral("WWWW"), a));
    const QImage image = button.grab().toImage();
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 150 && c.red() < 80 && c.blue() < 80)
                ++green;
        }
    EXPECT_GT(green, 20);
}

TEST(LabelTest, LinksAreClickableOnlyWhenSelectableWithAttributes) {
    Label label;
    TextAttributes link;
    link.link = QStringLiteral("https://example.invalid/help");
    label.setAttributedStringValue(AttributedString(QStringLiteral("Help"), link));
    QStringList opened;
    label.setLinkHandler([&](const QString& url) { opened << url; });

    label.setSelectable(true);
    emit label.linkActivated(QStringLiteral("https://example.invalid/help"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(label.textInteractionFlags() & Qt::LinksAccessibleByMouse);

    label.setAllowsEditingTextAttributes(true);
    EXPECT_TRUE(label.textInteractionFlags() & Qt::LinksAccessibleByMouse);
    emit label.linkActivated(QStringLiteral("https://example.invalid/help"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.invalid/help")});
}

TEST(LabelTest, PlainStringValueIsNotMarkup) {
    Label label;
    label.setStringValue(QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.stringValue(), QStringLiteral("<b>bold</b>"));
    TextAttributes centred;
    centred.alignment = TextAlignment::Center;
    label.setAttributedStringValue(AttributedString(QStringLiteral("x"), centred));
    EXPECT_EQ(label.textAlignment(), TextAlignment::Center);
    EXPECT_EQ(label.attributedStringValue().string(), QStringLiteral("x"));
}

// A single plain line that does not fit is drawn cut with "…"; what fits,
// wraps, is selectable or rich stays as it is, and the sizes keep the whole text.
TEST(LabelTest, ALineThatDoesNotFitEndsInAnEllipsis) {
    const QString longName = QStringLiteral("a-very-long-download-name-that-was-never-finished.partial");
    struct Case {
        const char* name;
        QString text;
        bool wrap, selectable, rich;
        bool elided;
    } cases[] = {
        {"fits", QStringLiteral("cache.tmp"), false, false, false, false},
        {"too long", longName, false, false, false, true},
        {"wrapped", longName, true, false, false, false},
        {"selectable", longName, false, true, false, false},
        {"rich", longName, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Label label;
        label.setWordWrap(c.wrap);
        label.setSelectable(c.selectable);
        if (c.rich)
            label.setAttributedStringValue(AttributedString(c.text, TextAttributes{}));
        else
            label.setStringValue(c.text);
        const QSize whole = label.sizeHint();
        label.resize(120, 20);
        const QString shown = label.displayedText();
        EXPECT_EQ(label.stringValue(), c.text);
        EXPECT_EQ(label.sizeHint(), whole);
        if (c.elided) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
            EXPECT_TRUE(c.text.startsWith(shown.chopped(1)));
            EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), 120);
        } else {
            EXPECT_EQ(shown, label.text());
        }
        label.grab();  // paints either way
    }
}

TEST(LabelTest, BackgroundColourShowsInsideAButtonColouredParent) {
    // A tool bar's children inherit the Button role; the colour must still show.
    QWidget bar;
    bar.setBackgroundRole(QPalette::Button);
    auto* label = new Label(QStringLiteral("Title"), &bar);
    label->setGeometry(0, 0, 80, 16);
    label->setBackgroundColor(QColor(200, 30, 40));
    const QImage image = label->grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(200, 30, 40));
    label->setBackgroundColor(QColor());
    EXPECT_FALSE(label->autoFillBackground());
}

// A wrapped label in a column wider than the label itself gets the height of
// every line it wraps into, whatever keeps it narrow.
struct WrappedCell {
    const char* name;
    int minimumWidth;
    int maximumWidth;
    Qt::Alignment cellAlignment;
    bool attributed;
};

class WrappedLabelInColumn : public ::testing::TestWithParam<WrappedCell> {};

TEST_P(WrappedLabelInColumn, ShowsAllItsLines) {
    const WrappedCell cell = GetParam();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addStretch(1);
    auto* label = new Label;
    label->setWordWrap(true);
    label->setMinimumWidth(cell.minimumWidth);
    label->setMaximumWidth(cell.maximumWidth);
    const QString text = QStringLiteral(
        "Quick Scan measures junk files, temporary files, photos, large files and apps in one go, "
        "so that space can be freed category by category, one step after the other.");
    QFont font = label->font();
    font.setPixelSize(16);
    if (cell.attributed) {
        TextAttributes a;
        a.font = font;
        a.alignment = TextAlignment::Center;
        label->setAttributedStringValue(AttributedString(text, a));
    } else {
        label->setFont(font);
        label->setStringValue(text);
    }
    column->addWidget(label, 0, cell.cellAlignment);
    column->addStretch(1);
    window.resize(900, 600);
    window.show();
    column->activate();
    QApplication::processEvents();

    const int width = label->width();
    ASSERT_LT(width, 900 - 40) << "the label must be narrower than its column";
    EXPECT_GE(label->height(), label->QLabel::heightForWidth(width)) << "at width " << width;
}

INSTANTIATE_TEST_SUITE_P(
    LabelTest, WrappedLabelInColumn,
    ::testing::Values(WrappedCell{"MaximumWidth", 0, 320, {}, false},
                      WrappedCell{"MaximumWidthRichText", 0, 320, {}, true},
                      WrappedCell{"FixedWidthCentredCell", 320, 320, Qt::AlignHCenter, true},
                      WrappedCell{"PreferredWidthCentredCell", 0, QWIDGETSIZE_MAX, Qt::AlignHCenter, true},
                      WrappedCell{"PreferredWidthLeftCell", 0, QWIDGETSIZE_MAX, Qt::AlignLeft, false}),
    [](const ::testing::TestParamInfo<WrappedCell>& info) { return std::string(info.param.name); });

class ListSource : public ComboBoxDataSource, public ComboBoxDelegate {
public:
    QStringList items;
    int changes = 0;
    qint64 numberOfItemsInComboBox(ComboBox*) override { return items.size(); }
    QVariant comboBox_objectValueForItemAtIndex(ComboBox*, qint64 index) override {
        return items.value(int(index));
    }
    void comboBoxSelectionDidChange(ComboBox*) override { ++changes; }
};

TEST(ComboBoxTest, DataSourceModeReloadAndSelection) {
    ComboBox combo;
    ListSource source;
    source.items = {QStringLiteral("All"), QStringLiteral("mp4"), QStringLiteral("pdf")};
    combo.setDataSource(&source);
    combo.setDelegate(&source);
    combo.reloadData();
    EXPECT_EQ(combo.numberOfItems(), 3);
    EXPECT_EQ(combo.indexOfSelectedItem(), -1);
    EXPECT_EQ(source.changes, 0);

    combo.setStringValue(QStringLiteral("All"));
    EXPECT_EQ(combo.stringValue(), QStringLiteral("All"));

    combo.selectItemAtIndex(2);
    EXPECT_EQ(source.changes, 1);
    EXPECT_EQ(combo.stringValue(), QStringLiteral("pdf"));
    EXPECT_EQ(combo.objectValueOfSelectedItem().toString(), QStringLiteral("pdf"));

    source.items[2] = QStringLiteral("jpg");
    combo.reloadData();  // index kept: not a change
    EXPECT_EQ(combo.indexOfSelectedItem(), 2);
    EXPECT_EQ(source.changes, 1);

    source.items.removeLast();
    combo.reloadData();  // index gone: a change
    EXPECT_EQ(combo.indexOfSelectedItem(), -1);
    EXPECT_EQ(source.changes, 2);
    combo.selectItemAtIndex(9);
    EXPECT_EQ(combo.indexOfSelectedItem(), -1);
}

}  // namespace
