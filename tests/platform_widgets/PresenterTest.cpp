#include "platform/widgets/Alert.h"
#include "platform/widgets/OpenPanel.h"

#include <QApplication>
#include <QLabel>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace platform;

namespace {

class FakeAlerts : public AlertPresenter {
public:
    std::vector<Alert> shown;
    QWidget* lastParent = nullptr;
    int answer = 1;
    int runModal(const Alert& alert, QWidget* parent) override {
        shown.push_back(alert);
        lastParent = parent;
        return answer;
    }
};

TEST(AlertPresenterTest, TestsCanReplaceTheSharedPresenter) {
    FakeAlerts fake;
    AlertPresenter::setShared(&fake);
    QWidget parent;
    Alert alert;
    alert.style = AlertStyle::Informational;
    alert.informativeText = QStringLiteral("info");
    alert.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    EXPECT_EQ(AlertPresenter::shared().runModal(alert, &parent), 1);
    ASSERT_EQ(fake.shown.size(), 1u);
    EXPECT_EQ(fake.shown[0].informativeText, QStringLiteral("info"));
    EXPECT_EQ(fake.lastParent, &parent);
    AlertPresenter::setShared(nullptr);
    EXPECT_NE(dynamic_cast<MessageBoxAlertPresenter*>(&AlertPresenter::shared()), nullptr);
}

TEST(AlertPresenterTest, DefaultPresenterAnswersTheButtonIndexAndCentres) {
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    parent.show();
    Alert alert;
    alert.messageText = QStringLiteral("Message");
    alert.buttons = {QStringLiteral("First"), QStringLiteral("Second")};
    alert.accessoryView = new QLabel(QStringLiteral("accessory"));
    QPoint centre;
    bool sawAccessory = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        centre = box->frameGeometry().center();
        sawAccessory = box->findChild<QLabel*>() != nullptr &&
                       box->findChildren<QLabel*>().size() >= 2;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Second"))
                b->click();
    });
    EXPECT_EQ(MessageBoxAlertPresenter().runModal(alert, &parent), 1);
    EXPECT_TRUE(sawAccessory);
    EXPECT_LE((centre - parent.frameGeometry().center()).manhattanLength(), 2);
}

TEST(AlertPresenterTest, AccessoryViewSitsBetweenTheTextsAndTheButtons) {
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    parent.show();
    Alert alert;
    alert.messageText = QStringLiteral("Message");
    auto* accessory = new QLabel(QStringLiteral("accessory"));
    alert.accessoryView = accessory;
    int accessoryTop = -1, accessoryBottom = -1, buttonsTop = -1, messageBottom = -1;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        const QRect a(accessory->mapTo(box, QPoint(0, 0)), accessory->size());
        accessoryTop = a.top();
        accessoryBottom = a.bottom();
        if (auto* buttons = box->findChild<QDialogButtonBox*>())
            buttonsTop = buttons->mapTo(box, QPoint(0, 0)).y();
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Message"))
                messageBottom = label->mapTo(box, QPoint(0, label->height())).y();
        box->buttons().first()->click();
    });
    EXPECT_EQ(MessageBoxAlertPresenter().runModal(alert, &parent), 0);
    ASSERT_GE(buttonsTop, 0);
    ASSERT_GE(messageBottom, 0);
    EXPECT_GE(accessoryTop, messageBottom);
    EXPECT_LE(accessoryBottom, buttonsTop);
}

class FakePanels : public OpenPanelPresenter {
public:
    OpenPanelOptions last;
    QStringList answer;
    QStringList runModal(const OpenPanelOptions& options, QWidget*) override {
        last = options;
        return answer;
    }
};

TEST(OpenPanelPresenterTest, ChooseDirectoryAsksForOneFolder) {
    FakePanels fake;
    OpenPanelPresenter::setShared(&fake);
    fake.answer = {QStringLiteral("/tmp/out")};
    EXPECT_EQ(OpenPanelPresenter::shared().chooseDirectory(nullptr, QStringLiteral("/tmp")),
              QStringLiteral("/tmp/out"));
    EXPECT_FALSE(fake.last.canChooseFiles);
    EXPECT_TRUE(fake.last.canChooseDirectories);
    EXPECT_FALSE(fake.last.allowsMultipleSelection);
    EXPECT_TRUE(fake.last.canCreateDirectories);
    EXPECT_EQ(fake.last.directory, QStringLiteral("/tmp"));
    fake.answer.clear();
    EXPECT_TRUE(OpenPanelPresenter::shared().chooseDirectory(nullptr).isNull());
    OpenPanelPresenter::setShared(nullptr);
    EXPECT_NE(dynamic_cast<FileDialogOpenPanelPresenter*>(&OpenPanelPresenter::shared()), nullptr);
}

}  // namespace
