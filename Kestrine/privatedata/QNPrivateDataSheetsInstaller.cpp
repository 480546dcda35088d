#include "Kestrine/privatedata/QNPrivateDataSheetsInstaller.h"

#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"
#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "Kestrine/shell/QNPrivateDataSheets.h"

namespace QNPrivateDataSheetsInstaller {

void install() {
    auto& factories = QNPrivateDataSheetFactories::shared();
    factories.makePrepardEraseData = [](bool isDelFiles) -> std::shared_ptr<QNPrepardEraseDataSheet> {
        return QNPrepardEraseData::initWithIsDelFiles(isDelFiles);
    };
    QNBackupEncryptionKeeper::shared().install();
}

}  // namespace QNPrivateDataSheetsInstaller
