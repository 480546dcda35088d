#pragma once

#include "Kestrine/privatedata/QNBackupDatas.h"
#include "Kestrine/shell/QNFeatureSheets.h"

#include <QList>

#include <functional>
#include <memory>

// What the launcher uses of the private-data and fragment sheets. The sheets
// themselves (backup-and-search, review-and-erase, fragment panel, fragment
// model) fill QNPrivateDataSheetFactories::shared(); tests fill it with fakes.

// The grouped search result (QNBackupDatas, typed by kind). The launcher only
// hands the very same object from the backup sheet to the review sheet.

// One app of the fragment model; defined by the fragment model.
class QNPrivateFragmentItem;
using QNPrivateFragmentItemList = QList<std::shared_ptr<QNPrivateFragmentItem>>;

// The backup-and-search sheet. Ends with -1002 when backup and search (or, in
// fragment mode, the sizing) finished, with 0 on Back or device gone.
class QNPrepardEraseDataSheet : public QNFeatureSheet {
public:
    // The search result left by the finished search (same object every call).
    virtual QNBackupDatasRef backupDatas() const = 0;
    // What keeps the flow's backup while the next sheet restores from it: the
    // launcher holds it as long as it holds that sheet. Null: nothing to keep.
    virtual std::shared_ptr<const void> backupFlow() const { return nullptr; }
};

// The review-and-erase sheet: -1000 from its done view, -1001 on Back.
class QNEraseDataSheet : public QNFeatureSheet {};

// The fragment panel: -1000 from its done view, -1001 on Back.
class QNFragmentsPanelSheet : public QNFeatureSheet {};

struct QNPrivateDataSheetFactories {
    // initWithIsDelFiles: (private-data mode) and initForFragments.
    std::function<std::shared_ptr<QNPrepardEraseDataSheet>(bool isDelFiles)> makePrepardEraseData;
    std::function<std::shared_ptr<QNPrepardEraseDataSheet>()> makePrepardEraseDataForFragments;
    // initWithIsDelFiles:dataSource:
    std::function<std::shared_ptr<QNEraseDataSheet>(bool isDelFiles, QNBackupDatasRef dataSource)> makeEraseData;
    // initFragmentsPanel:
    std::function<std::shared_ptr<QNFragmentsPanelSheet>(const QNPrivateFragmentItemList& items)> makeFragmentsPanel;
    // privateFragments of the process-wide fragment model.
    std::function<QNPrivateFragmentItemList()> privateFragments;

    // The process-wide set (main thread only).
    static QNPrivateDataSheetFactories& shared();
};
