#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPhotoItem.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(PelmaraDefaults, NilUntilSetAndNilAgainAfterReset) {
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    EXPECT_EQ(QNPelmaraDelegate::defaultPelmaraDelegate(), nullptr);
    auto fake = std::make_shared<FakePelmaraDelegate>();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(fake);
    EXPECT_EQ(QNPelmaraDelegate::defaultPelmaraDelegate(), fake);
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    EXPECT_EQ(QNPelmaraDelegate::defaultPelmaraDelegate(), nullptr);
    EXPECT_EQ(QNBackupCleaner::defaultBackupCleaner(), nullptr);
}

// Workers fetch the object at each use while the main thread may replace it.
TEST(PelmaraDefaults, ConcurrentFetchAndReplaceKeepsObjectsAlive) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop.load())
                if (auto d = QNPelmaraDelegate::defaultPelmaraDelegate())
                    d->deviceUIID();
        });
    for (int i = 0; i < 200; ++i)
        QNPelmaraDelegate::setDefaultPelmaraDelegate(i % 3 ? std::make_shared<FakePelmaraDelegate>() : nullptr);
    stop.store(true);
    for (auto& t : readers)
        t.join();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
}

TEST(PhotoItem, SelectionIsOneFlagSeenAsBoolAndAsBoxedBool) {
    QNPhotoItem item;
    EXPECT_FALSE(item.isSelected());
    item.setIsChecked(QVariant(true));
    EXPECT_TRUE(item.isSelected());
    EXPECT_EQ(item.isChecked(), QVariant(true));
    item.setIsSelected(false);
    EXPECT_EQ(item.isChecked(), QVariant(false));
}

TEST(PhotoItem, PerItemNotificationNamesAreDistinctAndNotEmpty) {
    QNPhotoItem a;
    QNPhotoItem b;
    EXPECT_FALSE(a.LoadThumbImgNotification().isEmpty());
    EXPECT_FALSE(a.checkChangedOutsideNotification().isEmpty());
    EXPECT_NE(a.LoadThumbImgNotification(), b.LoadThumbImgNotification());
    EXPECT_NE(a.checkChangedOutsideNotification(), b.checkChangedOutsideNotification());
    EXPECT_NE(a.LoadThumbImgNotification(), a.checkChangedOutsideNotification());
}

// Written on a worker, read on the main thread: clean under ThreadSanitizer.
TEST(PhotoItem, PropertiesWrittenAndReadConcurrently) {
    auto item = std::make_shared<QNPhotoItem>();
    std::thread writer([item] {
        for (int i = 0; i < 2000; ++i) {
            item->setLocalThumbFilePath(QStringLiteral("/tmp/photos/%1.JPG").arg(i));
            item->setIsDeleted(i % 2);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const QString p = item->localThumbFilePath();
        EXPECT_TRUE(p.isEmpty() || p.startsWith(QLatin1String("/tmp/photos/")));
        (void)item->isDeleted();
    }
    writer.join();
    EXPECT_EQ(item->localThumbFilePath(), QStringLiteral("/tmp/photos/1999.JPG"));
}
