#include "Kestrine/privatedata/QNPrivateDataSheetsInstaller.h"

#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"
#include "Kestrine/privatedata/QNEraseData.h"
#include "Kestrine/privatedata/QNFragmentsPanel.h"
#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "Kestrine/privatedata/QNPrivateFragments.h"
#include "Kestrine/shell/QNPrivateDataSheets.h"

namespace QNPrivateDataSheetsInstaller {

void install() {
    auto& factories = QNPrivateDataSheetFactories::shared();
    factories.makePrepardEraseData = [](bool isDelFiles) -> std::shared_ptr<QNPrepardEraseDataSheet> {
        return QNPrepardEraseData::initWithIsDelFiles(isDelFiles);
    };
    factories.makeEraseData = [](bool isDelFiles, QNBackupDatasRef dataSource) -> std::shared_ptr<QNEraseDataSheet> {
        return QNEraseData::initWithIsDelFiles(isDelFiles, std::move(dataSource));
    };
    factories.makePrepardEraseDataForFragments = []() -> std::shared_ptr<QNPrepardEraseDataSheet> {
        return QNPrepardEraseData::initForFragments();
    };
    factories.makeFragmentsPanel = [](const QNPrivateFragmentItemList& items) -> std::shared_ptr<QNFragmentsPanelSheet> {
        return QNFragmentsPanel::initFragmentsPanel(items);
    };
    factories.privateFragments = [] { return QNPrivateFragments::defaultPrivateFragments().privateFragments(); };
    QNBackupEncryptionKeeper::shared().install();
}

}  // namespace QNPrivateDataSheetsInstaller
