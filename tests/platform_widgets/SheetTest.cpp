#include "platform/widgets/Button.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/Window.h"
#include "platform/widgets/WindowController.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

class PanelController : public WindowController {
public:
    explicit PanelController(std::string name, int* destroyed = nullptr)
        : name_(std::move(name)), destroyed_(destroyed) {}
    ~PanelController() override {
        if (destroyed_)
            ++*destroyed_;
    }
    int didLoadCount = 0;
    const std::string& name() const { return name_; }

protected:
    QWidget* loadWindow() override {
        auto* w = new QWidget;
        w->setObjectName(QString::fromStdString(name_));
        w->resize(300, 200);
        auto* layout = new QVBoxLayout(w);
        layout->addWidget(new QPushButton(QStringLiteral("Back"), w));
        return w;
    }
    void windowDidLoad() override { ++didLoadCount; }

private:
    std::string name_;
    int* destroyed_;
};

class SheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Window>();
        window->resize(800, 600);
        toolButton = new QPushButton(QStringLiteral("Tool"));
        window->toolbar()->addWidget(toolButton);
        home = new QPushButton(QStringLiteral("Home"));
        other = new QPushButton(QStringLiteral("Other"));
        window->setContentView(home);
        window->setContentView(other);
        window->setContentView(home);
        window->show();
        QApplication::processEvents();
    }

    void TearDown() override {
        window.reset();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<Window> window;
    QPushButton* toolButton = nullptr;
    QPushButton* home = nullptr;
    QPushButton* other = nullptr;
    std::vector<std::string> log;

    SheetHost::Completion record(const std::string& who) {
        return [this, who](int code) { log.push_back(who + ":" + std::to_string(code)); };
    }
};

TEST_F(SheetTest, CompletionRunsInsideEndSheetWithTheCode) {
    auto sheet = std::make_shared<PanelController>("sheet");
    bool inside = false;
    bool ran = false;
    window->beginSheet(sheet.get(), [&](int code) {
        EXPECT_TRUE(inside);
        EXPECT_EQ(code, kSheetReturnContinue);
        // Already detached when the completion runs.
        EXPECT_EQ(sheet->sheetParent(), nullptr);
        EXPECT_EQ(window->attachedSheet(), nullptr);
        ran = true;
    });
    EXPECT_EQ(window->attachedSheet(), sheet.get());
    EXPECT_EQ(sheet->sheetParent(), window.get());
    EXPECT_TRUE(sheet->window()->isVisible());

    inside = true;
    window->endSheet(sheet.get(), kSheetReturnContinue);
    inside = false;
    EXPECT_TRUE(ran);
    EXPECT_FALSE(sheet->window()->isVisible());
    EXPECT_EQ(sheet->window()->parentWidget(), nullptr);
}

TEST_F(SheetTest, EndSheetIsANoOpWhenNotAttached) {
    auto sheet = std::make_shared<PanelController>("sheet");
    auto stranger = std::make_shared<PanelController>("stranger");
    int calls = 0;

    window->endSheet(sheet.get(), kSheetReturnDone);  // never begun
    window->beginSheet(sheet.get(), [&](int) { ++calls; });
    window->endSheet(stranger.get(), kSheetReturnDone);  // not ours
    stranger->endSheet(sheet.get(), kSheetReturnDone);   // wrong host
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(window->attachedSheet(), sheet.get());

    sheet->endSheetOnParent(kSheetReturnDone);
    window->endSheet(sheet.get(), kSheetReturnDone);  // already ended
    sheet->endSheetOnParent(kSheetReturnBack);
    EXPECT_EQ(calls, 1);
    window->endSheet(nullptr, kSheetReturnDone);
}

TEST_F(SheetTest, ParentEndingWithChildAttachedEndsChildFirstWithBack) {
    auto parent = std::make_shared<PanelController>("parent");
    auto child = std::make_shared<PanelController>("child");
    auto grandchild = std::make_shared<PanelController>("grandchild");
    window->beginSheet(parent.get(), record("parent"));
    parent->beginSheet(child.get(), record("child"));
    child->beginSheet(grandchild.get(), record("grandchild"));
    EXPECT_EQ(grandchild->sheetParent(), child.get());
    EXPECT_EQ(grandchild->window()->window(), window.get());  // laid inside the main window

    window->endSheet(parent.get(), kSheetReturnDone);
    EXPECT_EQ(log, (std::vector<std::string>{"grandchild:-1001", "child:-1001", "parent:-1000"}));
    EXPECT_EQ(child->sheetParent(), nullptr);
    EXPECT_EQ(grandchild->sheetParent(), nullptr);
}

TEST_F(SheetTest, SheetOnSheetCoversOnlyItsParentSheet) {
    auto parent = std::make_shared<PanelController>("parent");
    auto child = std::make_shared<PanelController>("child");
    window->beginSheet(parent.get(), record("parent"));
    parent->beginSheet(child.get(), record("child"));
    EXPECT_TRUE(parent->window()->isAncestorOf(child->window()));
    parent->endSheet(child.get(), kSheetReturnContinue);
    EXPECT_EQ(log, (std::vector<std::string>{"child:-1002"}));
    EXPECT_EQ(window->attachedSheet(), parent.get());
}

TEST_F(SheetTest, ControllerReleasedFromItsOwnCompletionIsReleasedLater) {
    int destroyed = 0;
    auto holder = std::make_shared<PanelController>("sheet", &destroyed);
    std::weak_ptr<PanelController> weak = holder;
    PanelController* raw = holder.get();
    window->beginSheet(raw, [&](int) { holder.reset(); });
    window->endSheet(raw, kSheetReturnBack);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(destroyed, 0);  // still alive while the sheet machinery unwinds
    QApplication::processEvents();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(SheetTest, NestedSheetsReleasingEachOtherFromCompletionsAreSafe) {
    int destroyed = 0;
    auto parent = std::make_shared<PanelController>("parent", &destroyed);
    auto child = std::make_shared<PanelController>("child", &destroyed);
    window->beginSheet(parent.get(), [&](int) { parent.reset(); });
    parent->beginSheet(child.get(), [&](int) {
        child.reset();
        // The parent is released here too, while it is ending its child.
        parent.reset();
    });
    window->endSheet(parent.get(), kSheetReturnDone);
    QApplication::processEvents();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST_F(SheetTest, BackButtonInsideTheSheetCanEndAndReleaseIt) {
    int destroyed = 0;
    auto holder = std::make_shared<PanelController>("sheet", &destroyed);
    window->beginSheet(holder.get(), [&](int code) {
        EXPECT_EQ(code, kSheetReturnBack);
        holder.reset();
    });
    auto* back = holder->window()->findChild<QPushButton*>();
    ASSERT_NE(back, nullptr);
    PanelController* raw = holder.get();
    QObject::connect(back, &QPushButton::clicked, [raw] { raw->endSheetOnParent(kSheetReturnBack); });
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(holder, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST_F(SheetTest, SwitchingContentViewKeepsSheetAttachedAndOnTop) {
    auto sheet = std::make_shared<PanelController>("sheet");
    window->beginSheet(sheet.get(), record("sheet"));
    auto* fresh = new QPushButton(QStringLiteral("Fresh"));
    window->setContentView(fresh);  // added after the sheet
    QApplication::processEvents();
    window->setContentView(other);
    QApplication::processEvents();

    EXPECT_EQ(window->contentView(), other);
    EXPECT_FALSE(home->isVisible());
    EXPECT_EQ(window->attachedSheet(), sheet.get());
    EXPECT_TRUE(sheet->window()->isVisible());
    // What is under the content's centre is the sheet layer, not the content.
    QWidget* area = window->contentArea();
    QWidget* hit = area->childAt(area->rect().center());
    ASSERT_NE(hit, nullptr);
    EXPECT_NE(hit, other);
    EXPECT_NE(hit, fresh);
    // The sheet lies below the toolbar.
    const QPoint sheetTop = sheet->window()->mapTo(window.get(), QPoint(0, 0));
    const QRect bar = window->toolbar()->geometry();
    EXPECT_GE(sheetTop.y(), bar.bottom());
    EXPECT_TRUE(log.empty());
}

TEST_F(SheetTest, SheetIsOpaqueOverTheContent) {
    home->setStyleSheet(QStringLiteral("background-color: rgb(255, 0, 0); border: none;"));
    auto sheet = std::make_shared<PanelController>("sheet");
    window->beginSheet(sheet.get(), record("sheet"));
    QApplication::processEvents();
    const QImage image = window->contentArea()->grab().toImage();
    const QPoint inside = sheet->window()->mapTo(window->contentArea(), QPoint(5, 5));
    const QPoint outside(window->contentArea()->width() - 5, window->contentArea()->height() - 5);
    EXPECT_EQ(image.pixelColor(outside), QColor(255, 0, 0));
    EXPECT_NE(image.pixelColor(inside), QColor(255, 0, 0));
}

TEST_F(SheetTest, KeyboardFocusStaysOutOfTheCoveredContent) {
    auto sheet = std::make_shared<PanelController>("sheet");
    window->beginSheet(sheet.get(), record("sheet"));
    window->activateWindow();
    home->setFocus();
    EXPECT_FALSE(home->hasFocus());
    window->endSheet(sheet.get(), kSheetReturnDone);
    home->setFocus();
    EXPECT_TRUE(home->hasFocus());
}

// A sheet with a text field and two buttons that answer Return and Escape.
class KeyedController : public WindowController {
public:
    explicit KeyedController(bool withField) : withField_(withField) {}
    QPointer<QLineEdit> field;
    QPointer<Button> ok;
    QPointer<Button> cancel;
    int oks = 0;
    int cancels = 0;

protected:
    QWidget* loadWindow() override {
        auto* w = new QWidget;
        w->resize(300, 200);
        auto* layout = new QVBoxLayout(w);
        layout->addWidget(new QPushButton(QStringLiteral("Other"), w));
        if (withField_)
            layout->addWidget(field = new QLineEdit(w));
        layout->addWidget(ok = new Button(QStringLiteral("OK"), w));
        layout->addWidget(cancel = new Button(QStringLiteral("Cancel"), w));
        ok->setKeyEquivalent(QKeySequence(Qt::Key_Return));
        cancel->setKeyEquivalent(QKeySequence(Qt::Key_Escape));
        ok->setAction([this](Button*) { ++oks; });
        cancel->setAction([this](Button*) { ++cancels; });
        return w;
    }

private:
    bool withField_;
};

// Key equivalents belong to the frontmost sheet; what it covers never hears them.
TEST_F(SheetTest, KeysGoToTheFrontmostSheetOnly) {
    auto* covered = new Button(QStringLiteral("Covered"));
    int coveredClicks = 0;
    covered->setKeyEquivalent(QKeySequence(Qt::Key_Return));
    covered->setAction([&](Button*) { ++coveredClicks; });
    window->setContentView(covered);

    auto outer = std::make_shared<KeyedController>(false);
    window->beginSheet(outer.get(), record("outer"));
    QApplication::processEvents();
    ASSERT_EQ(window->focusWidget(), outer->window()) << "no text field: the sheet itself";
    QTest::keyClick(window->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(outer->oks, 1);
    EXPECT_EQ(coveredClicks, 0);

    auto inner = std::make_shared<KeyedController>(true);
    outer->beginSheet(inner.get(), record("inner"));
    QApplication::processEvents();
    ASSERT_EQ(window->focusWidget(), inner->field.data()) << "the first text field, not the first widget";
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(inner->field, key);
    EXPECT_EQ(inner->oks, 2);
    inner->ok->setEnabled(false);
    QTest::keyClick(inner->field, Qt::Key_Return);  // taken by the disabled button
    EXPECT_EQ(inner->oks, 2);
    EXPECT_EQ(outer->oks, 1);
    EXPECT_EQ(coveredClicks, 0);
    QTest::keyClick(inner->field, Qt::Key_Escape);
    EXPECT_EQ(inner->cancels, 1);
    EXPECT_EQ(outer->cancels, 0);

    // Once the inner sheet is gone the outer one has the keys again.
    outer->endSheet(inner.get(), kSheetReturnBack);
    EXPECT_EQ(window->focusWidget(), outer->window());
    QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(outer->cancels, 1);
    window->endSheet(outer.get(), kSheetReturnBack);
    QTest::keyClick(covered, Qt::Key_Return);
    EXPECT_EQ(coveredClicks, 1);
}

TEST_F(SheetTest, ToolbarStaysUsableWhileASheetIsUp) {
    auto sheet = std::make_shared<PanelController>("sheet");
    window->beginSheet(sheet.get(), record("sheet"));
    int clicks = 0;
    QObject::connect(toolButton, &QPushButton::clicked, [&] { ++clicks; });
    QWidget* hit = window->childAt(toolButton->mapTo(window.get(), toolButton->rect().center()));
    EXPECT_EQ(hit, toolButton);
    QTest::mouseClick(toolButton, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(SheetTest, SecondSheetWaitsUntilTheFirstEnds) {
    auto first = std::make_shared<PanelController>("first");
    auto second = std::make_shared<PanelController>("second");
    window->beginSheet(first.get(), record("first"));
    window->beginSheet(second.get(), record("second"));
    EXPECT_EQ(window->attachedSheet(), first.get());
    EXPECT_EQ(second->sheetParent(), window.get());
    EXPECT_FALSE(second->window()->isVisible());

    window->endSheet(first.get(), kSheetReturnDone);
    EXPECT_EQ(window->attachedSheet(), second.get());
    EXPECT_TRUE(second->window()->isVisible());
    window->endSheet(second.get(), kSheetReturnBack);
    EXPECT_EQ(log, (std::vector<std::string>{"first:-1000", "second:-1001"}));
}

TEST_F(SheetTest, BeginningTwiceOrOnItsOwnSheetIsRefused) {
    auto parent = std::make_shared<PanelController>("parent");
    auto child = std::make_shared<PanelController>("child");
    window->beginSheet(parent.get(), record("parent"));
    window->beginSheet(parent.get(), record("again"));
    parent->beginSheet(child.get(), record("child"));
    child->beginSheet(parent.get(), record("cycle"));
    parent->beginSheet(parent.get(), record("self"));
    EXPECT_EQ(window->sheets().size(), 1u);
    EXPECT_EQ(parent->sheets().size(), 1u);
    EXPECT_TRUE(child->sheets().empty());
}

TEST_F(SheetTest, DestroyedControllerDetachesWithoutCompletion) {
    auto sheet = std::make_shared<PanelController>("sheet");
    window->beginSheet(sheet.get(), record("sheet"));
    sheet.reset();
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(SheetTest, DestroyedHostHandsTheSheetWindowBack) {
    auto parent = std::make_shared<PanelController>("parent");
    auto child = std::make_shared<PanelController>("child");
    window->beginSheet(parent.get(), record("parent"));
    parent->beginSheet(child.get(), record("child"));
    QPointer<QWidget> childWindow = child->window();
    parent.reset();
    ASSERT_FALSE(childWindow.isNull());  // still the child controller's
    EXPECT_EQ(child->sheetParent(), nullptr);
    window.reset();
    EXPECT_TRUE(log.empty());
}

TEST_F(SheetTest, CloseOnASheetEndsItWithBack) {
    auto sheet = std::make_shared<PanelController>("sheet");
    window->beginSheet(sheet.get(), record("sheet"));
    sheet->close();
    EXPECT_EQ(log, (std::vector<std::string>{"sheet:-1001"}));
}

TEST(WindowControllerTest, WindowLoadsLazilyOnce) {
    PanelController controller("lazy");
    EXPECT_FALSE(controller.isWindowLoaded());
    EXPECT_EQ(controller.didLoadCount, 0);
    QWidget* w = controller.window();
    EXPECT_EQ(controller.window(), w);
    EXPECT_EQ(controller.didLoadCount, 1);
    controller.showWindow();
    EXPECT_TRUE(w->isVisible());
    controller.close();
    EXPECT_FALSE(w->isVisible());
}

class RecordingDelegate : public WindowDelegate {
public:
    bool allow = true;
    int willClose = 0;
    bool windowShouldClose(Window*) override { return allow; }
    void windowWillClose(Window*) override { ++willClose; }
};

TEST(WindowTest, DelegateHearsWillCloseAndCanRefuse) {
    Window window;
    RecordingDelegate delegate;
    window.setDelegate(&delegate);
    window.show();
    delegate.allow = false;
    EXPECT_FALSE(window.close());
    EXPECT_EQ(delegate.willClose, 0);
    delegate.allow = true;
    EXPECT_TRUE(window.close());
    EXPECT_EQ(delegate.willClose, 1);
}

TEST(WindowTest, ContentViewsAreKeptWhenSwitched) {
    Window window;
    QPointer<QWidget> a = new QWidget;
    QPointer<QWidget> b = new QWidget;
    window.setContentView(a);
    window.setContentView(b);
    window.show();
    EXPECT_EQ(window.contentView(), b.data());
    ASSERT_FALSE(a.isNull());
    EXPECT_FALSE(a->isVisible());
    window.setContentView(a);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
}

}  // namespace
