#include "Kestrine/review/QNFlatListPane.h"

#include "Kestrine/shell/QNCommonUtilities.h"

#include <QStringDecoder>

void qnRegisterPane_CallHistory();

namespace {
class CallHistoryPane : public QNFlatListPane {
public:
    explicit CallHistoryPane(QNEraseData& s)
        : QNFlatListPane(s, QStringLiteral("chis"),
                         {{"name", "privateCallHistory.colName", 120},
                          {"phone", "privateCallHistory.colPhoneNumber", 120},
                          {"date", "privateCallHistory.colDate", 140},
                          {"type", "privateCallHistory.colType", 80},
                          {"time", "privateCallHistory.colTime", 80}},
                         true) {}
    QString cellText(const QNBackupRecord& r, const QString& col) const override {
        if (col == "name" || col == "phone") {
            const QByteArray bytes = r.value(QStringLiteral("phoneNumber")).toByteArray();
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString phone = utf8(bytes);
            return utf8.hasError() ? QString() : phone;
        }
        if (col == "date")
            return r.stringValue(QStringLiteral("timestamp"));
        if (col == "type")
            return r.stringValue(QStringLiteral("callDirection"));
        if (col == "time") {
            const QVariant v = r.value(QStringLiteral("callInSeconds"));
            return QNCommonUtilities::strTimeFormat(v.isValid() ? std::optional<quint64>(v.toULongLong())
                                                                : std::nullopt);
        }
        return {};
    }
};
}  // namespace

void qnRegisterPane_CallHistory() {
    QNEraseDataPaneRegistry::add(QStringLiteral("chis"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<CallHistoryPane>(s);
    });
}
