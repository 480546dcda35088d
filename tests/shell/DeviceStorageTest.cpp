#include "Kestrine/shell/QNDeviceStorage.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr quint64 GiB = 1024ull * 1024 * 1024;
constexpr quint64 kMax = std::numeric_limits<quint64>::max();

struct StorageCase {
    const char* name;
    QVariantMap info;
    quint64 total, used, free;
    int percent;
    const char* device;
};

QVariantMap counts(const QVariant& disk, const QVariant& system, const QVariant& available)
{
    QVariantMap m;
    if (disk.isValid())
        m.insert(QStringLiteral("TotalDiskCapacity"), disk);
    if (system.isValid())
        m.insert(QStringLiteral("TotalSystemCapacity"), system);
    if (available.isValid())
        m.insert(QStringLiteral("AmountDataAvailable"), available);
    return m;
}

QVariantMap named(QVariantMap m, const QVariant& name, const QVariant& model)
{
    if (name.isValid())
        m.insert(QStringLiteral("DeviceName"), name);
    if (model.isValid())
        m.insert(QStringLiteral("MarketingName"), model);
    return m;
}

class Figures : public ::testing::TestWithParam<StorageCase> {};

TEST_P(Figures, FromDeviceInformation)
{
    const StorageCase& c = GetParam();
    const QNDeviceStorage s = QNDeviceStorage::fromDeviceInfo(c.info);
    EXPECT_EQ(s.total, c.total);
    EXPECT_EQ(s.used, c.used);
    EXPECT_EQ(s.free, c.free);
    EXPECT_EQ(s.percent, c.percent);
    EXPECT_EQ(s.deviceLine, QString::fromUtf8(c.device));
}

INSTANTIATE_TEST_SUITE_P(Table, Figures, ::testing::Values(
    StorageCase{"threeQuarters", named(counts(60 * GiB, 4 * GiB, 16 * GiB), "Anna", "iPhone 13"),
                64 * GiB, 48 * GiB, 16 * GiB, 75, "Anna(iPhone 13)"},
    StorageCase{"nothingReported", QVariantMap{}, 0, 0, 0, 0, ""},
    StorageCase{"truncatedNotRounded", counts(quint64(1000), {}, quint64(1)), 1000, 999, 1, 99, ""},
    StorageCase{"freeAboveTotalUsesNothing", counts(9 * GiB, GiB, 12 * GiB), 10 * GiB, 0, 12 * GiB, 0, ""},
    StorageCase{"full", counts(7 * GiB, GiB, quint64(0)), 8 * GiB, 8 * GiB, 0, 100, ""},
    // Hostile or odd answers: no wrap-around, no negative counts.
    StorageCase{"capacitiesOverflow", counts(kMax, quint64(10), quint64(0)), kMax, kMax, 0, 100, ""},
    StorageCase{"negativeCountsReadZero", counts(qint64(-5), qint64(100), qint64(-1)), 100, 100, 0, 100, ""},
    StorageCase{"numbersAsTextAndReals", counts(QStringLiteral("100"), 50.9, QStringLiteral("x")), 150, 150, 0, 100, ""},
    StorageCase{"modelAlone", named({}, "", "iPad"), 0, 0, 0, 0, "(iPad)"},
    StorageCase{"nameAlone", named({}, "Anna's phone", ""), 0, 0, 0, 0, "Anna's phone"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
