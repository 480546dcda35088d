#include "Kestrine/shell/QNToolbar.h"
#include "Kestrine/shell/QNToolbarItem.h"
#include "SheetsTestSupport.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"

#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

QNToolbarItem* makeItem(const QString& id, int* clicks = nullptr) {
    return QNToolbarItem::createToolbarItemWithIdentifier(
        id, QStringLiteral("Title ") + id, QPixmap(), [clicks] { if (clicks) ++*clicks; }, id.toLongLong());
}

QStringList selected(const QNToolbar& toolbar) {
    QStringList ids;
    for (QNToolbarItem* item : toolbar.items()) {
        EXPECT_EQ(item->isSelected(), item->view()->isSelected()) << "item and view agree";
        if (item->isSelected())
            ids << item->itemIdentifier();
    }
    return ids;
}

// Answers as configured; nullopt = "does not have that validator".
struct ScriptedDelegate : QNToolbarDelegate {
    std::optional<bool> toolbarAnswer;
    std::optional<bool> uiAnswer;
    QNToolbarItem* toolbar_itemForItemIdentifier(QNToolbar*, const QString& id, bool) override { return makeItem(id); }
    std::optional<bool> validateToolbarItem(QNToolbarItem*) override { return toolbarAnswer; }
    std::optional<bool> validateUserInterfaceItem(QNToolbarItem*) override { return uiAnswer; }
};

}  // namespace

TEST(QNToolbarSelection, SetSelectedIdentifierCaseRules) {
    QToolBar bar;
    QNToolbar toolbar(&bar);
    for (const QString& id : {QStringLiteral("100"), QStringLiteral("101"), QStringLiteral("abc"), QStringLiteral("ABC")})
        toolbar.insertItem(makeItem(id), int(toolbar.items().size()));

    struct Case {
        QString given;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("101"), {QStringLiteral("101")}},
        {QStringLiteral("aBc"), {QStringLiteral("abc"), QStringLiteral("ABC")}},  // every case-insensitive match
        {QStringLiteral("100"), {QStringLiteral("100")}},                         // the previous one is cleared
        {QStringLiteral("10"), {}},                                              // whole identifier only
        {QStringLiteral(" 100"), {}},
        {QString(""), {}},
        {QString(), {}},
    };
    for (const auto& c : cases) {
        toolbar.setSelectedIdentifier(QStringLiteral("101"));
        toolbar.setSelectedIdentifier(c.given);
        EXPECT_EQ(selected(toolbar), c.expected) << c.given.toStdString();
        EXPECT_EQ(toolbar.selectedIdentifier(), c.expected.isEmpty() ? QString() : c.expected.first());
    }
    EXPECT_TRUE(toolbar.selectedIdentifier().isNull()) << "none selected answers nil";
}

TEST(QNToolbarSelection, OnlyPlainItemsTakePart) {
    // An item of a derived class is not visited by the selection.
    struct SpecialItem : QNToolbarItem {
        using QNToolbarItem::QNToolbarItem;
    };
    QNToolbar toolbar;
    auto* plain = makeItem(QStringLiteral("100"));
    auto* special = new SpecialItem(QStringLiteral("100"));
    toolbar.insertItem(plain, 0);
    toolbar.insertItem(special, 1);
    toolbar.setSelectedIdentifier(QStringLiteral("100"));
    EXPECT_TRUE(plain->isSelected());
    EXPECT_FALSE(special->isSelected());
    special->setSelected(true);
    toolbar.setSelectedIdentifier(QStringLiteral("101"));
    EXPECT_FALSE(plain->isSelected());
    EXPECT_TRUE(special->isSelected()) << "left as it was";
}

TEST(QNToolbarSelection, SelectedItemRecoloursItsTitle) {
    std::unique_ptr<QNToolbarItem> item(makeItem(QStringLiteral("102")));
    const auto titleColour = [&] {
        return item->barItemTitleField->attributedStringValue().attributesAt(0).foregroundColor.value_or(QColor());
    };
    EXPECT_EQ(titleColour(), QNCommonUtilities::attachedColor());
    item->setSelected(true);
    EXPECT_EQ(titleColour(), QColor::fromRgbF(22 / 255.0, 171 / 255.0, 235 / 255.0, 1.0));
    EXPECT_TRUE(item->view()->isSelected());
    item->setSelected(false);
    EXPECT_EQ(titleColour(), QNCommonUtilities::attachedColor());
    EXPECT_EQ(item->barItemTitleField->stringValue(), QStringLiteral("Title 102"));
}

TEST(QNToolbarItemCreation, GeometryAndNilIdentifier) {
    EXPECT_EQ(makeItem(QString()), nullptr);
    EXPECT_EQ(makeItem(QString("")), nullptr);
    std::unique_ptr<QNToolbarItem> item(makeItem(QStringLiteral("103")));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->tag(), 103);
    EXPECT_EQ(item->minSize(), QSize(128, 64));
    EXPECT_EQ(item->maxSize(), QSize(128, 64));
    EXPECT_EQ(item->view()->size(), QSize(128, 64));
    // Button 16 points above the bottom edge, title along the bottom.
    EXPECT_EQ(item->barItemButton->geometry(), QRect(40, 0, 48, 48));
    EXPECT_EQ(item->barItemTitleField->geometry(), QRect(0, 48, 128, 16));
    EXPECT_EQ(item->label(), QString(""));
    EXPECT_EQ(item->toolTip(), QString(""));
}

TEST(QNToolbarItemValidation, AsksTheDelegateInOrder) {
    struct Case {
        std::optional<bool> toolbarAnswer;
        std::optional<bool> uiAnswer;
        bool enabled;
    };
    const Case cases[] = {
        {false, true, false},              // validateToolbarItem wins
        {true, false, true},
        {std::nullopt, false, false},      // then validateUserInterfaceItem
        {std::nullopt, std::nullopt, true},  // neither: enabled
    };
    for (const auto& c : cases) {
        QNToolbar toolbar;
        ScriptedDelegate delegate;
        delegate.toolbarAnswer = c.toolbarAnswer;
        delegate.uiAnswer = c.uiAnswer;
        toolbar.setDelegate(&delegate);
        QNToolbarItem* item = toolbar.insertItemWithItemIdentifier(QStringLiteral("100"), 0);
        ASSERT_TRUE(item);
        item->barItemButton->setEnabled(false);
        toolbar.validateVisibleItems();
        EXPECT_EQ(item->isEnabled(), c.enabled);
        EXPECT_TRUE(item->barItemButton->isEnabled()) << "the button is always enabled";
    }
    // Without a delegate the item is left as it is.
    QNToolbar toolbar;
    auto* item = makeItem(QStringLiteral("100"));
    toolbar.insertItem(item, 0);
    item->setEnabled(false);
    toolbar.validateVisibleItems();
    EXPECT_FALSE(item->isEnabled());
}

TEST(QNToolbarItemClick, DisabledItemDoesNotAct) {
    QToolBar bar;
    QNToolbar toolbar(&bar);
    int clicks = 0;
    auto* item = makeItem(QStringLiteral("100"), &clicks);
    toolbar.insertItem(item, 0);
    bar.show();
    QTest::mouseClick(item->barItemButton, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    item->setEnabled(false);
    QTest::mouseClick(item->barItemButton, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(QNToolbarLayout, ItemsFollowALeadingEntry) {
    QToolBar bar;
    bar.addWidget(new QWidget);  // the interface file's first item
    QNToolbar toolbar(&bar);
    for (int i = 0; i < 4; ++i)
        toolbar.insertItem(makeItem(QString::number(100 + i)), i + 1);
    ASSERT_EQ(bar.actions().size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bar.widgetForAction(bar.actions().at(i + 1)), toolbar.items().at(i)->view());
}

TEST(QNToolbarLayout, ViewsLeftInTheBarAfterTheToolbarAreInert) {
    QToolBar bar;
    int clicks = 0;
    QPointer<platform::Button> button;
    {
        QNToolbar toolbar(&bar);
        auto* item = makeItem(QStringLiteral("100"), &clicks);
        toolbar.insertItem(item, 0);
        button = item->barItemButton;
    }
    bar.show();
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);  // must not reach the deleted item
    EXPECT_EQ(clicks, 0);
}
