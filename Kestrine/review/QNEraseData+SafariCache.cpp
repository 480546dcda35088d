#include "Kestrine/privatedata/QNEraseData.h"

void qnRegisterPane_SafariCache();

// No pane content: the records are selected or cleared through the kind's row.

void qnRegisterPane_SafariCache() {
    QNEraseDataPaneRegistry::add(QStringLiteral("cach"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<QNEraseDataWholeKindPane>(s, QStringLiteral("cach"));
    });
}
