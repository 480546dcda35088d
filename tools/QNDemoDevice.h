#pragma once

#include <QString>

// Writes a plausible simulated device into a folder: identity and capacities,
// apps with icons and data, photos with thumbnails, videos, books, junk in the
// folders a scan reads, and diagnostic reports.
namespace QNDemoDevice {

struct Options {
    QString deviceName = QStringLiteral("Demo iPhone");
    QString marketingName = QStringLiteral("iPhone 13");
    // Turns backup encryption on with this password (empty: off).
    QString backupPassword;
    bool findMyiPhoneEnabled = false;
    bool trusted = true;
    int restartMilliseconds = 4000;
    // Messages in the device's message store (up to 200,000, for benchmarks).
    int messages = 240;
    // Rows of the photo library (at least its fixed cases, at most 50,000).
    int photoCount = 40;
    // Replace an existing simulated device in the folder.
    bool force = false;
};

// False with `error` set when the folder already holds something else, or on
// a write failure.
bool generate(const QString& folder, const Options& options, QString* error);

}  // namespace QNDemoDevice
