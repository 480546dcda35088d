#include "Kestrine/privatedata/QNAppDataSettings.h"
#include "Kestrine/privatedata/QNPrivateFragments.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/HostileNames.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr quint64 kMiB = 1048576;
const QString kWhatsApp = QStringLiteral("net.whatsapp.WhatsApp");
const QString kKik = QStringLiteral("com.kik.chat");

class FragmentModel : public ::testing::Test {
protected:
    void SetUp() override {
        model().reset();
        pelmara = std::make_shared<FakePelmaraDelegate>();
        pelmara->setDeviceUIID(QStringLiteral("00008110-000A1B2C3D4E5F60"));
        QNPelmaraDelegate::setDefaultPelmaraDelegate(pelmara);
    }
    void TearDown() override {
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        model().reset();
    }
    static QNPrivateFragments& model() { return QNPrivateFragments::defaultPrivateFragments(); }
    void forget(const QString& identifier) { platform::UserDefaults::standard().removeValue(identifier); }
    std::shared_ptr<QNPrivateFragmentItem> item(const QString& id) const {
        for (const auto& i : model().privateFragments())
            if (i->fragmentID == id)
                return i;
        return nullptr;
    }
    static QVariantMap record(const QVariantMap& items) {
        return {{"fgkh", QVariantMap{{"fgkhv", QVariant::fromValue<quint64>(1)}}}, {"fgkb", items}};
    }

    std::shared_ptr<FakePelmaraDelegate> pelmara;
};

// The erase rule, through the sizing, from the app list and the stored record.
TEST_F(FragmentModel, ThresholdRule) {
    struct Case {
        const char* what;
        std::optional<QVariantMap> recorded;  // the app's stored item; nullopt: no record
        QVariant measured;                    // "DynamicDiskUsage"
        bool offered;
    };
    auto stored = [](QVariant size, QVariant erased) {
        return QVariantMap{{"fkgi", kWhatsApp}, {"fkgs", size}, {"fkie", erased}};
    };
    const quint64 top = std::numeric_limits<quint64>::max();
    const Case cases[] = {
        {"no record, exactly the threshold", std::nullopt, QVariant::fromValue<qint64>(kMiB), false},
        {"no record, one byte more", std::nullopt, QVariant::fromValue<qint64>(kMiB + 1), true},
        {"2 MiB not erased, 2.5 MiB", stored(2 * kMiB, false), 2.5 * kMiB, true},
        {"2 MiB not erased, 1.5 MiB", stored(2 * kMiB, false), 1.5 * kMiB, false},
        {"2 MiB erased, exactly old + threshold", stored(2 * kMiB, true), QVariant::fromValue<quint64>(3 * kMiB), false},
        {"2 MiB erased, one byte more", stored(2 * kMiB, true), QVariant::fromValue<quint64>(3 * kMiB + 1), true},
        {"2 MiB erased, unchanged", stored(2 * kMiB, true), QVariant::fromValue<quint64>(2 * kMiB), false},
        {"0.5 MiB not erased, 1 MiB", stored(kMiB / 2, false), QVariant::fromValue<quint64>(kMiB), false},
        {"0.5 MiB not erased, 0.5 MiB + 1 MiB + 1", stored(kMiB / 2, false),
         QVariant::fromValue<quint64>(kMiB / 2 + kMiB + 1), true},
        {"largest storable size erased, measured at the top of the range", stored(QVariant::fromValue<quint64>(
             quint64(std::numeric_limits<qint64>::max())), true), QVariant::fromValue<quint64>(top), true},
        {"negative measured size", std::nullopt, QVariant::fromValue<qint64>(-5), false},
        {"measured size not a number", std::nullopt, QVariant(QStringLiteral("5000000")), false},
        {"measured size NaN", std::nullopt, QVariant(std::nan("")), false},
        {"measured size infinite", std::nullopt, QVariant(-INFINITY), false},
        {"measured size missing", std::nullopt, QVariant(), false},
        {"stored size of the wrong type counts as absent", stored(QStringLiteral("99999999999"), false),
         QVariant::fromValue<quint64>(2 * kMiB), true},
        {"stored negative size counts as 0", stored(QVariant::fromValue<qint64>(-1), false),
         QVariant::fromValue<quint64>(2 * kMiB), true},
        {"stored erase mark of the wrong type counts as absent", stored(2 * kMiB, QStringLiteral("yes")),
         QVariant::fromValue<quint64>(2 * kMiB), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString udid = QStringLiteral("device-%1").arg(++n);
        pelmara->setDeviceUIID(udid);
        forget(udid);
        if (c.recorded) {
            ASSERT_TRUE(QNAppDataSettings::saveDic(record({{kWhatsApp, *c.recorded}}), udid)) << c.what;
        }
        QVariantMap info{{"CFBundleIdentifier", kWhatsApp}};
        if (c.measured.isValid())
            info.insert("DynamicDiskUsage", c.measured);
        pelmara->setApp(kWhatsApp, info);
        model().parse();
        const auto whatsapp = item(kWhatsApp);
        ASSERT_TRUE(whatsapp) << c.what;
        EXPECT_EQ(whatsapp->canBeErased, c.offered) << c.what;
        EXPECT_EQ(whatsapp->isChecked(), c.offered) << c.what;
        EXPECT_EQ(model().someFragmentsCanBeErased(), c.offered) << c.what;
    }
    // Sizes near the top of the range, beyond what a record holds: old + threshold does not wrap.
    EXPECT_FALSE(QNPrivateFragments::canBeErased(top - 5, true, top, kMiB));
    EXPECT_TRUE(QNPrivateFragments::canBeErased(top - kMiB - 1, true, top, kMiB));
    EXPECT_FALSE(QNPrivateFragments::canBeErased(top, false, top - kMiB, kMiB));
}

TEST_F(FragmentModel, RecordThatIsNotADictionaryCountsAsNone) {
    const QString udid = pelmara->deviceUIID();
    forget(udid);
    ASSERT_TRUE(QNAppDataSettings::saveDic({{"fgkb", QStringLiteral("nonsense")}}, udid));
    pelmara->setApp(kWhatsApp, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(2 * kMiB)}});
    model().parse();
    EXPECT_TRUE(item(kWhatsApp)->canBeErased);
    EXPECT_EQ(model().oldFileSize(kWhatsApp), 0u);
}

TEST_F(FragmentModel, EveryKnownAppIsListedInPriorityOrder) {
    pelmara->setApp(kKik, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(3 * kMiB)}});
    pelmara->setApp(QStringLiteral("com.example.other"), {{"DynamicDiskUsage", QVariant::fromValue<qint64>(9 * kMiB)}});
    model().parse();
    const QNPrivateFragmentItemList items = model().privateFragments();
    ASSERT_EQ(items.size(), 18);
    QStringList names;
    for (const auto& i : items)
        names << i->fragmentName;
    EXPECT_EQ(names, QNPrivateFragmentItem::priorityOrders());
    EXPECT_EQ(items.first()->fragmentID, kWhatsApp);
    EXPECT_EQ(items.last()->fragmentID, QStringLiteral("com.facebook.Messenger"));
    // Not installed: size 0, not offered, not ticked; icons by name.
    const auto whatsapp = item(kWhatsApp);
    EXPECT_EQ(whatsapp->fragmentSize, 0u);
    EXPECT_FALSE(whatsapp->canBeErased);
    EXPECT_FALSE(whatsapp->isChecked());
    EXPECT_EQ(whatsapp->imgFileName, "whatsapp_n.png");
    EXPECT_EQ(whatsapp->disableImgFileName, "whatsapp_d.png");
    EXPECT_TRUE(item(kKik)->canBeErased);
}

TEST_F(FragmentModel, CancelledSizingLeavesNothing) {
    pelmara->setApp(kKik, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(3 * kMiB)}});
    std::atomic<bool> cancelled{true};
    model().parse(&cancelled);
    EXPECT_TRUE(model().privateFragments().isEmpty());
    EXPECT_FALSE(model().someFragmentsCanBeErased());
}

TEST_F(FragmentModel, SavedRecordMarksOnlyTheTickedAppsWithTheSizesBeforeTheErase) {
    const QString udid = pelmara->deviceUIID();
    forget(udid);
    pelmara->setApp(kWhatsApp, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(5 * kMiB)}});
    pelmara->setApp(kKik, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(3 * kMiB)}});
    model().parse();
    item(kKik)->setIsChecked(false);
    // The device that comes back answers its identifier in another letter case.
    pelmara->setDeviceUIID(udid.toLower());
    ASSERT_TRUE(model().savePrivateFragmentsEx());

    const auto stored = QNAppDataSettings::loadDic(udid);
    ASSERT_TRUE(stored);
    const QVariantMap items = stored->value("fgkb").toMap();
    EXPECT_EQ(items.size(), 18);
    EXPECT_TRUE(items.value(kWhatsApp).toMap().value("fkie").toBool());
    EXPECT_EQ(items.value(kWhatsApp).toMap().value("fkgs").toULongLong(), 5 * kMiB);
    EXPECT_FALSE(items.value(kKik).toMap().value("fkie").toBool());
    EXPECT_EQ(items.value(kKik).toMap().value("fkgs").toULongLong(), 3 * kMiB);
    EXPECT_EQ(stored->value("fgkh").toMap().value("fgkhv").toULongLong(), 1u);

    // After the erase the caches are gone: nothing is offered until an app grows again.
    pelmara->setApp(kWhatsApp, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(kMiB)}});
    pelmara->setApp(kKik, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(kMiB)}});
    pelmara->setDeviceUIID(udid);
    model().parse();
    EXPECT_FALSE(model().someFragmentsCanBeErased());
    pelmara->setApp(kWhatsApp, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(6 * kMiB + 1)}});
    model().parse();
    EXPECT_TRUE(item(kWhatsApp)->canBeErased);
}

TEST_F(FragmentModel, RecordIsNotWrittenForAnotherDevice) {
    const QString measured = pelmara->deviceUIID();
    forget(measured);
    pelmara->setApp(kWhatsApp, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(5 * kMiB)}});
    model().parse();
    pelmara->setDeviceUIID(QStringLiteral("another-device"));
    forget(QStringLiteral("another-device"));
    EXPECT_FALSE(model().savePrivateFragmentsEx());
    EXPECT_FALSE(QNAppDataSettings::loadDic(measured));
    EXPECT_FALSE(QNAppDataSettings::loadDic(QStringLiteral("another-device")));
    EXPECT_FALSE(item(kWhatsApp)->isErased);
    pelmara->setDeviceUIID(QString());
    EXPECT_FALSE(model().savePrivateFragmentsEx());
}

// Device identifiers are outside data: each keeps its own record, and
// nothing but the settings file is written.
TEST_F(FragmentModel, HostileDeviceIdentifiersKeepTheirRecordsApart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::UserDefaults defaults(dir.filePath("Kestrine.ini"));
    platform::UserDefaults::setStandard(&defaults);
    pelmara->setApp(kWhatsApp, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(5 * kMiB)}});
    const QStringList names = hostileNames();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        pelmara->setDeviceUIID(name);
        model().parse();
        // Without an identifier nothing is read or written.
        EXPECT_EQ(model().savePrivateFragmentsEx(), !name.isEmpty()) << name.toStdString();
    }
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        const auto stored = QNAppDataSettings::loadDic(name);
        ASSERT_TRUE(stored) << name.toStdString();
        EXPECT_TRUE(stored->value("fgkb").toMap().value(kWhatsApp).toMap().value("fkie").toBool()) << name.toStdString();
    }
    defaults.synchronize();
    platform::UserDefaults::setStandard(nullptr);
    QStringList files;
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QFileInfo(it.next()).fileName();
    files.removeIf([](const QString& f) { return f.startsWith(QLatin1String("Kestrine.ini.")); });
    EXPECT_EQ(files, QStringList{"Kestrine.ini"});
}

}  // namespace
