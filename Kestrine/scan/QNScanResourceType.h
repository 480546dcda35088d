#pragma once

#include <QStringList>

#include <atomic>

// Which scan types the current or last scan covers; one per process. A
// stopped scan's worker may still read the flags while the next scan sets
// them, so each flag is atomic.
class QNScanResourceType {
public:
    static QNScanResourceType& defaultScanResourceType();

    // Sets the flags for a new request; false for a null request (flags left
    // as they are) and for one that names none of the five types.
    bool parseScanTypeArguments(const QStringList* request);
    bool parseScanTypeArguments(const QStringList& request) { return parseScanTypeArguments(&request); }
    void reset();
    // The working part of parseScanTypeArguments: sets each flag from the names
    // (exact comparison; order and repeats do not matter).
    bool parseRemoteDevice(const QStringList& request);

    bool isParseJunkFiles() const { return junkFiles_.load(); }
    void setIsParseJunkFiles(bool v) { junkFiles_.store(v); }
    bool isParseTempFiles() const { return tempFiles_.load(); }
    void setIsParseTempFiles(bool v) { tempFiles_.store(v); }
    bool isParsePhotos() const { return photos_.load(); }
    void setIsParsePhotos(bool v) { photos_.store(v); }
    bool isParseLargeFiles() const { return largeFiles_.load(); }
    void setIsParseLargeFiles(bool v) { largeFiles_.store(v); }
    bool isParseApps() const { return apps_.load(); }
    void setIsParseApps(bool v) { apps_.store(v); }
    // All five types requested: the quick scan.
    bool isAllParseRemoteDevice() const { return all_.load(); }
    void setIsAllParseRemoteDevice(bool v) { all_.store(v); }

    QNScanResourceType() = default;
    QNScanResourceType(const QNScanResourceType&) = delete;
    QNScanResourceType& operator=(const QNScanResourceType&) = delete;

private:
    std::atomic<bool> junkFiles_{false};
    std::atomic<bool> tempFiles_{false};
    std::atomic<bool> photos_{false};
    std::atomic<bool> largeFiles_{false};
    std::atomic<bool> apps_{false};
    std::atomic<bool> all_{false};
};
