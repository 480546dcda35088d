#include "Kestrine/review/QNFlatListPane.h"

void qnRegisterPane_SafariHistory();

namespace {
class SafariHistoryPane : public QNFlatListPane {
public:
    explicit SafariHistoryPane(QNEraseData& s)
        : QNFlatListPane(s, QStringLiteral("shis"),
                         {{"title", "colTitle", 220}, {"url", "privateSafariHistory.colURL", 300}}, true) {}
    QString cellText(const QNBackupRecord& r, const QString& col) const override { return r.stringValue(col); }
};
}  // namespace

void qnRegisterPane_SafariHistory() {
    QNEraseDataPaneRegistry::add(QStringLiteral("shis"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<SafariHistoryPane>(s);
    });
}
