// Argument rules, version reading and comparison, and the choice of copy.
#include "VelloryFixture.h"

#include <limits>
#include <optional>

using namespace vellory_test;

namespace {

using Args = std::vector<std::string>;

struct OptionCase {
    const char* name;
    Args arguments;
    std::optional<std::string> target;
    std::optional<std::string> backupPath;
    friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }
};

class OptionRules : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionRules, ValueIsTheArgumentAfterTheFirstOccurrence)
{
    const OptionCase& c = GetParam();
    EXPECT_EQ(vellory::optionValue(c.arguments, "--target"), c.target);
    EXPECT_EQ(vellory::optionValue(c.arguments, "-backuppath"), c.backupPath);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionRules,
    ::testing::Values(
        OptionCase{"Missing", {"/bin/Vellory"}, std::nullopt, std::nullopt},
        OptionCase{"Last", {"/bin/Vellory", "-backuppath", "/p", "--target"}, std::nullopt, "/p"},
        OptionCase{"EmptyValue", {"/bin/Vellory", "--target", "", "-backuppath", ""}, "", ""},
        OptionCase{"Duplicates", {"/bin/Vellory", "--target", "A", "--target", "B", "-backuppath", "/1", "-backuppath", "/2"},
                   "A", "/1"},
        OptionCase{"TargetSwallowsBackupPathWord", {"/bin/Vellory", "--target", "-backuppath", "/p"}, "-backuppath", "/p"},
        OptionCase{"ValueLooksLikeOption", {"/bin/Vellory", "-backuppath", "--target", "id"}, "id", "--target"},
        OptionCase{"AnyOrder", {"/bin/Vellory", "-backuppath", "/p", "--target", "id"}, "id", "/p"},
        OptionCase{"CaseSensitive", {"/bin/Vellory", "--TARGET", "id", "-BackupPath", "/p"}, std::nullopt, std::nullopt},
        OptionCase{"WholeArgumentsOnly", {"/bin/Vellory", "--target=id", "-backuppath/p", "x"}, std::nullopt, std::nullopt},
        OptionCase{"WholeListFromElementZero", {"--target", "x"}, "x", std::nullopt},
        OptionCase{"ElementZeroIsTheFirstOccurrence", {"-backuppath", "/0", "-backuppath", "/1"}, std::nullopt, "/0"},
        OptionCase{"LoneElement", {"--target"}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct VersionCase {
    const char* name;
    const char* text;
    QNBackupVersion expected;
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
};

class VersionText : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionText, ParsesLikeLeadingIntegers)
{
    EXPECT_EQ(vellory::versionFromText(GetParam().text), GetParam().expected);
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Table, VersionText,
    ::testing::Values(VersionCase{"LeadingSpace", " 7", {7, 0, 0}},
                      VersionCase{"LeadingWhiteSpaceOfAnyKind", "\t\n 5. 6", {5, 6, 0}},
                      VersionCase{"PlusSign", "+3", {3, 0, 0}},
                      VersionCase{"MinusSign", "-1", {-1, 0, 0}},
                      VersionCase{"SignThenSpace", "- 1.2", {0, 2, 0}},
                      VersionCase{"Letters", "abc", {0, 0, 0}},
                      VersionCase{"Empty", "", {0, 0, 0}},
                      VersionCase{"MajorOnly", "12", {12, 0, 0}},
                      VersionCase{"FourPieces", "12.4.1.7", {12, 4, 1}},
                      VersionCase{"EmptyPiece", "1..2", {1, 0, 2}},
                      VersionCase{"TrailingLetters", "7a.3b.2-rc", {7, 3, 2}},
                      VersionCase{"OverflowSaturatesUp", "99999999999999999999.1", {kMax, 1, 0}},
                      VersionCase{"OverflowSaturatesDown", "1.-99999999999999999999", {1, kMin, 0}},
                      VersionCase{"ExactLimits", "9223372036854775807.-9223372036854775808", {kMax, kMin, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
    friend void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.a << " vs " << c.b; }
};

class VersionCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VersionCompare, FirstDifferingFieldDecides)
{
    const CompareCase& c = GetParam();
    const QNBackupVersion a = vellory::versionFromText(c.a);
    const QNBackupVersion b = vellory::versionFromText(c.b);
    EXPECT_EQ(Vellory::backupVerCompare(a, b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(Vellory::backupVerCompare(b, a), -c.expected) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(Table, VersionCompare,
                         ::testing::Values(CompareCase{"12.10", "12.9", 1}, CompareCase{"12.4.0", "12.4", 0},
                                           CompareCase{"12.4.1", "12.4.0", 1}, CompareCase{"2", "1.99.99", 1},
                                           CompareCase{"0", "-1.5", 1}, CompareCase{"12.4.1.9", "12.4.1.1", 0},
                                           CompareCase{"99999999999999999999", "9223372036854775807", 0}));

TEST(PathSuffix, ComparesWholeComponents)
{
    const std::string sub = AppleMobileBackupSubPath;
    EXPECT_TRUE(vellory::hasPathSuffix("/a/X.app/" + sub, sub));
    EXPECT_TRUE(vellory::hasPathSuffix(sub, sub));
    EXPECT_FALSE(vellory::hasPathSuffix("/a/XContents/Resources/AppleMobileBackup", sub));
    EXPECT_FALSE(vellory::hasPathSuffix("/a/X.app/Contents/Resources/AppleMobileBackupX", sub));
    EXPECT_FALSE(vellory::hasPathSuffix("/a/X.app/Contents/Resources/AppleMobileBackup/", sub));
    EXPECT_FALSE(vellory::hasPathSuffix("", sub));
}

TEST(PathJoin, PutsOneSlashBetween)
{
    EXPECT_EQ(vellory::appendingPathComponent("/a/b.app", "Contents/x"), "/a/b.app/Contents/x");
    EXPECT_EQ(vellory::appendingPathComponent("/a/b.app/", "Contents/x"), "/a/b.app/Contents/x");
    EXPECT_EQ(vellory::appendingPathComponent("/", "x"), "/x");
    EXPECT_EQ(vellory::appendingPathComponent("", "Contents/x"), "Contents/x");
}

// ---- Reading a copy's version from its application's Info.plist ----

class BackupVersion : public TempTree {};

TEST_F(BackupVersion, ReadsXmlAndBinaryInfoPlists)
{
    const fs::path xmlTool = makeApp("Xml.app", "12.10.3", PlistForm::Xml);
    const fs::path binTool = makeApp("Bin.app", "7.1.2.9", PlistForm::Binary);
    QNBackupVersion v{9, 9, 9};
    Vellory::backupVer(xmlTool, &v);
    EXPECT_EQ(v, (QNBackupVersion{12, 10, 3}));
    Vellory::backupVer(binTool, &v);
    EXPECT_EQ(v, (QNBackupVersion{7, 1, 2}));
}

TEST_F(BackupVersion, SuffixMustStartAtAComponent)
{
    // Plain text matching would take <root>/X for the application folder and read its 99.
    writeFile(root / "X/Contents/Info.plist", xmlInfoPlist("99"));
    const fs::path tool = writeTool(root / "XContents/Resources/AppleMobileBackup", 0);
    QNBackupVersion v{1, 1, 1};
    Vellory::backupVer(tool, &v);
    EXPECT_EQ(v, QNBackupVersion{});
}

TEST_F(BackupVersion, UnreadableInfoPlistsReadAsZero)
{
    struct Case {
        const char* name;
        const char* contents; // nullptr: no Info.plist
    };
    const Case cases[] = {
        {"NoInfoPlist", nullptr},
        {"Garbage", "not a property list \x01\x02"},
        {"Empty", ""},
        {"NotADictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>1.2</string></array></plist>"},
        {"NoKey", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>x</string></dict></plist>"},
        {"NotText", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><true/></dict></plist>"},
    };
    for (const Case& c : cases) {
        const fs::path app = root / (std::string(c.name) + ".app");
        if (c.contents)
            writeFile(app / "Contents/Info.plist", c.contents);
        const fs::path tool = writeTool(app / AppleMobileBackupSubPath, 0);
        QNBackupVersion v{1, 2, 3};
        Vellory::backupVer(tool, &v);
        EXPECT_EQ(v, QNBackupVersion{}) << c.name;
    }
}

TEST_F(BackupVersion, InfoPlistThatIsAFolderReadsAsZero)
{
    fs::create_directories(root / "D.app/Contents/Info.plist");
    const fs::path tool = writeTool(root / "D.app" / AppleMobileBackupSubPath, 0);
    QNBackupVersion v{1, 2, 3};
    Vellory::backupVer(tool, &v);
    EXPECT_EQ(v, QNBackupVersion{});
}

TEST_F(BackupVersion, IntegerVersionIsReadAsItsDecimalText)
{
    writeFile(root / "I.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key>"
              "<integer>12</integer></dict></plist>");
    const fs::path tool = writeTool(root / "I.app" / AppleMobileBackupSubPath, 0);
    QNBackupVersion v;
    Vellory::backupVer(tool, &v);
    EXPECT_EQ(v, (QNBackupVersion{12, 0, 0}));
}

TEST_F(BackupVersion, MissingToolOrNoOutRecord)
{
    writeFile(root / "M.app/Contents/Info.plist", xmlInfoPlist("5"));
    QNBackupVersion v{1, 2, 3};
    Vellory::backupVer((root / "M.app" / AppleMobileBackupSubPath).string(), &v);
    EXPECT_EQ(v, QNBackupVersion{});
    v = {1, 2, 3};
    Vellory::backupVer("", &v);
    EXPECT_EQ(v, QNBackupVersion{});
    Vellory::backupVer(makeApp("N.app", "5"), nullptr); // must not crash
}

// ---- The choice of copy ----

enum class Chosen { Platform, Second, None };

struct ChoiceCase {
    const char* name;
    std::optional<std::string> platformVersion; // nullopt: no platform copy; "": copy without Info.plist
    std::optional<std::string> secondVersion;   // likewise, for the copy given by -backuppath
    bool secondInAppFolder;                     // false: the second copy's path lacks the tool suffix
    Chosen expected;
    bool systemPriority;
    friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
};

class CopyChoice : public TempTree, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(CopyChoice, NewerWinsAndThePlatformCopyWinsTies)
{
    const ChoiceCase& c = GetParam();
    const fs::path platformApp = root / "Platform/Helper.app";
    fs::path platformTool;
    if (c.platformVersion)
        platformTool = makeApp("Platform/Helper.app", *c.platformVersion);
    fs::path secondTool = c.secondInAppFolder ? root / "Second.app" / AppleMobileBackupSubPath
                                              : root / "Other.app/Contents/Resources/backup-tool";
    if (c.secondVersion) {
        if (c.secondInAppFolder) {
            secondTool = makeApp("Second.app", *c.secondVersion);
        } else {
            // A real application folder, but the tool is not at the place that names it.
            writeFile(root / "Other.app/Contents/Info.plist", xmlInfoPlist(*c.secondVersion));
            writeTool(secondTool, 0);
        }
    }

    const Vellory v({"/bin/Vellory", "--target", "dev", "-backuppath", secondTool.string()}, platformApp.string());
    EXPECT_EQ(v.isSystemBackupPriority, c.systemPriority);
    switch (c.expected) {
    case Chosen::Platform:
        EXPECT_EQ(v.workBackupFilePath(), platformTool.string());
        break;
    case Chosen::Second:
        EXPECT_EQ(v.workBackupFilePath(), secondTool.string());
        break;
    case Chosen::None:
        EXPECT_EQ(v.workBackupFilePath(), "");
        EXPECT_FALSE(v.isPrepared());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyChoice,
    ::testing::Values(ChoiceCase{"PlatformOnly", "12.4.0", std::nullopt, true, Chosen::Platform, true},
                      ChoiceCase{"SecondOnlyAtZero", std::nullopt, "", true, Chosen::Second, true},
                      ChoiceCase{"SecondOnlyWithVersion", std::nullopt, "1.0", true, Chosen::Second, false},
                      ChoiceCase{"EqualVersions", "12.4.0", "12.4.0", true, Chosen::Platform, true},
                      ChoiceCase{"SecondNewerPatch", "12.4.0", "12.4.1", true, Chosen::Second, false},
                      ChoiceCase{"SecondNewerMinorTen", "12.9", "12.10", true, Chosen::Second, false},
                      ChoiceCase{"PlatformNewer", "13", "12.99.99", true, Chosen::Platform, true},
                      ChoiceCase{"SecondWithoutSuffixReadsZero", "", "99", false, Chosen::Platform, true},
                      ChoiceCase{"SecondMissingPath", "1.2.3", std::nullopt, true, Chosen::Platform, true},
                      ChoiceCase{"Neither", std::nullopt, std::nullopt, true, Chosen::None, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempTree, EmptyBackupPathIsIgnored)
{
    const fs::path platformTool = makeApp("P.app", "1");
    const Vellory v({"/bin/Vellory", "--target", "dev", "-backuppath", ""}, (root / "P.app").string());
    EXPECT_EQ(v.customBackupFilePath, "");
    EXPECT_EQ(v.workBackupFilePath(), platformTool.string());
}

TEST_F(TempTree, VersionsAreReadIntoTheFields)
{
    makeApp("P.app", "12.9.1", PlistForm::Binary);
    const fs::path second = makeApp("S.app", "12.10", PlistForm::Xml);
    const Vellory v({"/bin/Vellory", "-backuppath", second.string()}, (root / "P.app").string());
    EXPECT_EQ(v.systemBackupVersion, (QNBackupVersion{12, 9, 1}));
    EXPECT_EQ(v.customBackupVersion, (QNBackupVersion{12, 10, 0}));
    EXPECT_FALSE(v.isSystemBackupPriority);
    EXPECT_FALSE(v.isPrepared()); // no target
}

TEST_F(TempTree, ACopyRemovedAfterPreparingIsNotChosen)
{
    const fs::path platformTool = makeApp("P.app", "13");
    const fs::path second = makeApp("S.app", "12");
    const Vellory v({"/bin/Vellory", "--target", "dev", "-backuppath", second.string()}, (root / "P.app").string());
    ASSERT_EQ(v.workBackupFilePath(), platformTool.string());
    fs::remove(platformTool);
    EXPECT_EQ(v.workBackupFilePath(), second.string());
}

} // namespace

TEST_F(TempTree, OptionsAreFoundFromTheFirstElementOn)
{
    const fs::path second = makeApp("S.app", "1");
    const Vellory v({"-backuppath", second.string(), "--target", "dev"}, (root / "missing.app").string());
    EXPECT_EQ(v.customBackupFilePath, second.string());
    EXPECT_EQ(v.targetDeviceID, "dev");
    EXPECT_TRUE(v.isPrepared());
}
