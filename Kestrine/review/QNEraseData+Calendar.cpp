#include "Kestrine/review/QNFlatListPane.h"

#include "platform/core/Localization.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

void qnRegisterPane_Calendar();

namespace {
class CalendarPane : public QNFlatListPane {
public:
    explicit CalendarPane(QNEraseData& s)
        : QNFlatListPane(s, QStringLiteral("cal_rmder"),
                         {{"title", "colTitle", 130},
                          {"location", "privateCalReminder.colLocation", 120},
                          {"start", "privateCalReminder.colStart", 140},
                          {"end", "privateCalReminder.colEnd", 140}},
                         true) {}
    // A location's outer blanks and every line break go.
    static QString location(const QString& raw) {
        QString t = raw.trimmed();
        t.remove(QLatin1Char('\r'));
        t.remove(QLatin1Char('\n'));
        return t;
    }
    QString cellText(const QNBackupRecord& r, const QString& col) const override {
        if (col == "title") return r.stringValue(QStringLiteral("summary"));
        if (col == "location") return location(r.stringValue(QStringLiteral("location")));
        if (col == "start") return r.stringValue(QStringLiteral("startTime"));
        if (col == "end") return r.stringValue(QStringLiteral("endTime"));
        return {};
    }
    void awakeFromNib() override {
        QNFlatListPane::awakeFromNib();
        auto* form = new QFormLayout;
        calendarTitle_ = new QLabel;
        calendarTitle_->setObjectName(QStringLiteral("calendarTitle"));
        calendarNote_ = new QLabel;
        calendarNote_->setObjectName(QStringLiteral("calendarNote"));
        calendarTitle_->setTextFormat(Qt::PlainText);
        calendarNote_->setTextFormat(Qt::PlainText);
        form->addRow(platform::localizedString(QStringLiteral("title.text"), QStringLiteral("ErasePrivateData")),
                     calendarTitle_);
        form->addRow(platform::localizedString(QStringLiteral("note.text"), QStringLiteral("ErasePrivateData")),
                     calendarNote_);
        paneLayout()->addLayout(form);
    }
    void selectionDidChange(platform::TableView* table) override {
        const QNBackupRecordRef r = recordAt(table->selectedRow());
        calendarTitle_->setText(r ? r->stringValue(QStringLiteral("summary")) : QString());
        calendarNote_->setText(r ? r->stringValue(QStringLiteral("title")) : QString());
    }

private:
    QPointer<QLabel> calendarTitle_;
    QPointer<QLabel> calendarNote_;
};
}  // namespace

void qnRegisterPane_Calendar() {
    QNEraseDataPaneRegistry::add(QStringLiteral("cal_rmder"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<CalendarPane>(s);
    });
}
