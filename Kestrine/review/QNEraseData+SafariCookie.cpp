#include "Kestrine/privatedata/QNEraseData.h"

void qnRegisterPane_SafariCookie();

// No pane content: the records are selected or cleared through the kind's row.

void qnRegisterPane_SafariCookie() {
    QNEraseDataPaneRegistry::add(QStringLiteral("scook"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<QNEraseDataWholeKindPane>(s, QStringLiteral("scook"));
    });
}
