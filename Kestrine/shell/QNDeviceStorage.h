#pragma once

#include <QString>
#include <QVariantMap>

namespace platform { class Label; }
class QNRingProgressBarView;

// The device's storage as the home view and the erase-all sheet show it, from
// the device information ("TotalDiskCapacity", "TotalSystemCapacity",
// "AmountDataAvailable" as byte counts, "DeviceName", "MarketingName").
struct QNDeviceStorage {
    quint64 total = 0;    // disk + system capacity (saturating)
    quint64 used = 0;     // total - free, never below 0
    quint64 free = 0;     // the available bytes as reported
    int percent = 0;      // used / total * 100 truncated; 0 without a total
    QString deviceLine;   // the name, then "(model)"; empty when neither is known

    // A missing, negative or non-numeric count reads 0.
    static QNDeviceStorage fromDeviceInfo(const QVariantMap& info);

    // "<size> <word>" in the three labels (14, 12, 12 points), the device line
    // (12 points; an empty line clears the label), all in the secondary
    // colour, and the share on the ring. Null outlets are skipped.
    void showIn(platform::Label* totalLabel, platform::Label* usedLabel, platform::Label* freeLabel,
                platform::Label* deviceLabel, QNRingProgressBarView* ring) const;
};
