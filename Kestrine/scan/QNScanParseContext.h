#pragma once

#include <QString>

#include <functional>

// What a parse step needs of the scan that runs it: the stop flag it polls,
// where its progress texts go (the scan sheet posts them as "scanProgessInfo"
// {"srd": text}), and the scratch root its local copies land under.
struct QNScanParseContext {
    std::function<bool()> isCancelled;
    std::function<void(const QString&)> postProgress;
    // "<temporary directory>photos/"; empty: QNCommonUtilities::photosScratchFolder().
    QString scratchRoot;

    bool cancelled() const { return isCancelled && isCancelled(); }
    void progress(const QString& text) const {
        if (postProgress)
            postProgress(text);
    }
};
