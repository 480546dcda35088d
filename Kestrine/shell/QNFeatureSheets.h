#pragma once

#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/WindowController.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// A feature sheet as the main window's launcher holds it. The real window
// controllers (scan sheet, junk cleaner, managers, quick-scan summary,
// private-data sheets) derive from platform::WindowController and from this
// interface; tests derive fakes.
class QNFeatureSheet {
public:
    virtual ~QNFeatureSheet() = default;

    // The controller that is begun as a sheet on the main window.
    virtual platform::WindowController* sheetWindowController() = 0;

    // Ends the sheet as its own Back would: a run under way is cancelled first.
    // Nothing when the sheet is neither attached nor running. The launcher calls
    // it before it drops a sheet it is replacing.
    virtual void endAsBack()
    {
        if (auto* controller = sheetWindowController())
            controller->endSheetOnParent(platform::kSheetReturnBack);
    }
};

// The scan sheet as the launcher uses it.
class QNScanSheet : public QNFeatureSheet {
public:
    virtual void setScanTypeArguments(const QStringList& types) = 0;
    // Starts the scan in the background and returns.
    virtual void run() = 0;
    // True once the scan was stopped.
    virtual bool isCanncelled() const = 0;
    // The list the scan made for "JunkFiles", "Photos", "LargeFiles" or "Apps",
    // boxed as the scan keeps it; an invalid QVariant when there is none.
    virtual QVariant scanResultList(const QString& type) const = 0;
    // Number of entries of that list (for "JunkFiles" its categories, not the
    // files in them); 0 when there is none.
    virtual qint64 scanResultListCount(const QString& type) const = 0;
    // The whole scan result, boxed, for the quick-scan summary.
    virtual QVariant scanResult() const = 0;
};

// How the launcher makes the sheets of the scan and manager tools. Each entry
// is filled by the tool's own code (or by a test); an empty entry makes the
// launch a no-op.
struct QNFeatureSheetFactories {
    std::function<std::shared_ptr<QNScanSheet>()> makeScanResource;
    // Each takes the list of its type as scanResultList() answers it.
    std::function<std::shared_ptr<QNFeatureSheet>(const QVariant& junks)> makeRemoveJunk;
    std::function<std::shared_ptr<QNFeatureSheet>(const QVariant& photos)> makeRemovePhotos;
    std::function<std::shared_ptr<QNFeatureSheet>(const QVariant& largeFiles)> makeRemoveLargeFiles;
    std::function<std::shared_ptr<QNFeatureSheet>(const QVariant& apps)> makeRemoveApp;
    std::function<std::shared_ptr<QNFeatureSheet>(const QVariant& scanResult)> makeRemoveQuickScan;
    // True when the last scan requested all five device types.
    std::function<bool()> isAllParseRemoteDevice;

    // The process-wide set (main thread only).
    static QNFeatureSheetFactories& shared();
};
