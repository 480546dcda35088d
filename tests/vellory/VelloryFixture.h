// A temporary folder holding fake application folders with a recording backup tool.
#pragma once

#include "Vellory/Vellory.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vellory_test {

namespace fs = std::filesystem;

enum class PlistForm { Xml, Binary };

inline void PrintTo(PlistForm form, std::ostream* os)
{
    *os << (form == PlistForm::Xml ? "XML" : "binary");
}

inline void writeFile(const fs::path& path, const std::string& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline std::string xmlInfoPlist(const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>org.example.helper</string>\n"
           "\t<key>CFBundleVersion</key>\n\t<string>" + version + "</string>\n"
           "</dict>\n</plist>\n";
}

inline std::string binaryInfoPlist(const std::string& version)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("org.example.helper"));
    plist_dict_set_item(dict, "CFBundleVersion", plist_new_string(version.c_str()));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bin, &length);
    std::string data(bin, length);
    plist_to_bin_free(bin);
    plist_free(dict);
    return data;
}

class TempTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vellory-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A shell script that writes each argument on a line of `record` and exits with `status`.
    fs::path writeTool(const fs::path& path, int status, const std::string& extra = {})
    {
        writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record(path).string() + "'\n" + extra
                            + "exit " + std::to_string(status) + "\n");
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        return path;
    }

    // <root>/<name>/Contents/Resources/AppleMobileBackup beside Contents/Info.plist (when a
    // version is given).
    fs::path makeApp(const std::string& name, const std::string& version, PlistForm form = PlistForm::Xml,
                     int status = 0)
    {
        const fs::path app = root / name;
        if (!version.empty())
            writeFile(app / "Contents/Info.plist",
                      form == PlistForm::Xml ? xmlInfoPlist(version) : binaryInfoPlist(version));
        return writeTool(app / AppleMobileBackupSubPath, status);
    }

    static fs::path record(const fs::path& tool) { return tool.string() + ".args"; }

    static bool ran(const fs::path& tool) { return fs::exists(record(tool)); }

    static std::vector<std::string> recordedArguments(const fs::path& tool)
    {
        std::vector<std::string> lines;
        std::ifstream in(record(tool));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path root;
};

} // namespace vellory_test
