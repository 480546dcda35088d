#pragma once

#include "Kestrine/privatedata/QNEraseData.h"
#include "PrivateDataTestSupport.h"
#include "platform/widgets/Window.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"

#include <gtest/gtest.h>

// A review sheet over the fake frameworks, run on a shown window, for the
// tests of the chat panes. A test fills `datas` before open().
class ChatSheetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        pelmara = std::make_shared<FakePelmaraDelegate>();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(pelmara);
        cleaner = std::make_shared<FakeBackupCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        datas = std::make_shared<QNBackupDatas>();
        window.resize(1000, 650);
    }
    void TearDown() override {
        settle();
        sheet.reset();
        pump();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    }
    // The window is shown first, so that the sheet is laid out at its size.
    QNEraseData& open() {
        window.show();
        pump();
        sheet = QNEraseData::initWithIsDelFiles(false, datas);
        window.beginSheet(sheet.get(), [](int) {});
        pump();
        return *sheet;
    }

    std::shared_ptr<FakePelmaraDelegate> pelmara;
    std::shared_ptr<FakeBackupCleaner> cleaner;
    QNBackupDatasRef datas;
    platform::Window window;
    std::shared_ptr<QNEraseData> sheet;
};
