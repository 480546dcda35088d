#include "platform/core/Localization.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using platform::installTranslations;
using platform::localizedString;

namespace {

class LocalizationTest : public ::testing::Test {
protected:
    void TearDown() override { platform::removeTranslations(); }
};

TEST_F(LocalizationTest, FallsBackToDefaultTextThenKey)
{
    EXPECT_EQ(localizedString("nothing.here"), "nothing.here");
    EXPECT_EQ(localizedString("nothing.here", "EraseAllData", "Fallback"), "Fallback");
    EXPECT_EQ(localizedString("nothing.here", "EraseAllData", ""), "nothing.here");
}

TEST_F(LocalizationTest, TablesAreContextsAndDefaultTableIsLocalizable)
{
    ASSERT_EQ(installTranslations(":/i18n", QLocale(QLocale::English)), 1);
    EXPECT_EQ(localizedString("quickScan.title"), "Quick Scan");
    EXPECT_EQ(localizedString("quickScan.title", "Localizable"), "Quick Scan");
    EXPECT_EQ(localizedString("quickScan.title", "TableViewLocal"), "Quick scan (table)");
    EXPECT_EQ(localizedString("quickScan.title", "profile", "dflt"), "dflt");
    // An empty translation counts as missing.
    EXPECT_EQ(localizedString("checkUpdates.menuTitle"), "checkUpdates.menuTitle");
    // Installed in the application too.
    EXPECT_EQ(QCoreApplication::translate("Localizable", "quickScan.title"), "Quick Scan");
}

TEST_F(LocalizationTest, PicksTheLocalesFileAndReloadReplaces)
{
    ASSERT_EQ(installTranslations(":/i18n", QLocale(QLocale::German, QLocale::Germany)), 1);
    EXPECT_EQ(localizedString("quickScan.title"), QString::fromUtf8("Schnellprüfung"));
    EXPECT_EQ(localizedString("quickScan.title", "TableViewLocal", "x"), "x");  // not in the German file
    ASSERT_EQ(installTranslations(":/i18n", QLocale(QLocale::English)), 1);
    EXPECT_EQ(localizedString("quickScan.title"), "Quick Scan");
}

TEST_F(LocalizationTest, MissingDirectoryLoadsNothing)
{
    EXPECT_EQ(installTranslations(":/no-such-dir"), 0);
    EXPECT_EQ(localizedString("quickScan.title", {}, "d"), "d");
}

}  // namespace
