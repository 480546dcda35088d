#include "Kestrine/shell/QNPelmaraSettings.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(PelmaraSettings, OneRecordStartingEmpty)
{
    QNPelmaraSettings* settings = QNPelmaraSettings::defaultPelmaraSettings();
    settings->clear();
    EXPECT_FALSE(settings->iTunesBackupIsEncrypted());
    EXPECT_TRUE(settings->iTunesBackupUIID().isNull());
    EXPECT_TRUE(settings->iTunesBackupEncryptedPWD().isNull());

    settings->setITunesBackupIsEncrypted(true);
    settings->setITunesBackupUIID(QStringLiteral("00008030-ABC"));
    settings->setITunesBackupEncryptedPWD(QStringLiteral("pw"));
    EXPECT_EQ(QNPelmaraSettings::defaultPelmaraSettings(), settings);
    EXPECT_TRUE(QNPelmaraSettings::defaultPelmaraSettings()->iTunesBackupIsEncrypted());
    EXPECT_EQ(QNPelmaraSettings::defaultPelmaraSettings()->iTunesBackupUIID(), QStringLiteral("00008030-ABC"));
    EXPECT_EQ(QNPelmaraSettings::defaultPelmaraSettings()->iTunesBackupEncryptedPWD(), QStringLiteral("pw"));
    settings->clear();
}

TEST(PelmaraSettings, CreatedOnceUnderContention)
{
    std::vector<QNPelmaraSettings*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = QNPelmaraSettings::defaultPelmaraSettings(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<QNPelmaraSettings*>(seen.begin(), seen.end()).size(), 1u);
}

}  // namespace
