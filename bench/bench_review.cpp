// The review sheet opened on a large search result, against Qt's own
// QTableView over the same flat records. Prints `name: value unit` lines.
#include "Kestrine/privatedata/QNEraseData.h"
#include "platform/core/Dispatch.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Times the review sheet on 50,000 flat records and 2,000 conversation groups: opening it,
// switching its panes, and selecting and collecting everything. FlatModel then shows the same flat
// records in a QTableView as the reference. Each measured step runs through timed(), which returns
// its milliseconds and keeps the longest in worstStall. The opened windows are settled and grabbed
// inside the measured step, so layout and painting count on both sides.
class FlatModel : public QAbstractTableModel {
public:
    explicit FlatModel(const QNBackupRecordList& r) : records_(r) {}
    int rowCount(const QModelIndex&) const override { return int(records_.size()); }
    int columnCount(const QModelIndex&) const override { return 3; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        const auto& r = records_.at(i.row());
        // Column 0 is the selected flag, column 1 the title and column 2 the url. The flag is
        // wrapped in QVariant so that both branches share a type.
        return i.column() == 0 ? QVariant(r->isSelected()) : r->value(i.column() == 1 ? "title" : "url");
    }

private:
    QNBackupRecordList records_;
};

double worstStall = 0;
// Runs fn synchronously on the calling thread, so its whole duration counts as a possible stall of
// that thread.
double timed(const std::function<void()>& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    worstStall = std::max(worstStall, ms);
    return ms;
}
// Events come first because handling them can queue main-queue work, which then runs in the same
// round; further rounds pick up events that this work posts.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        platform::dispatch::drainMainQueue();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this must come first. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Points configuration at a temporary folder, so the user's own settings neither affect the
    // run nor change.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    QApplication app(argc, argv);

    auto datas = std::make_shared<QNBackupDatas>();
    datas->msg = std::make_shared<QNConversationGroupList>();
    // 2,000 groups of 100 messages make 200,000 message records, which belong to the sheet's data
    // and not to the flat reference list.
    for (int c = 0; c < 2000; ++c) {
        auto g = std::make_shared<QNConversationGroup>();
        for (int m = 0; m < 100; ++m)
            g->data << std::make_shared<QNBackupRecord>("msg", QVariantMap{{"text", QString::number(m)}});
        datas->msg->append(g);
    }
    auto flat = [](const char* kind, int n) {
        auto list = std::make_shared<QNBackupRecordList>();
        for (int i = 0; i < n; ++i)
            list->append(std::make_shared<QNBackupRecord>(
                kind, QVariantMap{{"title", QStringLiteral("Record %1").arg(i)},
                                  {"summary", QStringLiteral("Event %1").arg(i)},
                                  {"url", QStringLiteral("https://example.org/%1").arg(i)}}));
        return list;
    };
    datas->cal_rmder = flat("cal_rmder", 16000);
    datas->chis = flat("chis", 17000);
    datas->shis = flat("shis", 17000);
    // Joins 16,000 + 17,000 + 17,000 records. The entries are shared pointers, so the reference
    // reads the very objects the sheet holds.
    QNBackupRecordList all = *datas->cal_rmder + *datas->chis + *datas->shis;

    {
        // Warm the style, fonts and platform plugin so neither side pays for them.
        QTableView warm;
        warm.resize(200, 100);
        warm.show();
        settle();
        warm.grab();
    }
    std::shared_ptr<QNEraseData> sheet;
    const double open = timed([&] {
        sheet = QNEraseData::initWithIsDelFiles(false, datas);
        QWidget* w = sheet->window();
        w->resize(900, 600);
        w->show();
        settle();
        w->grab();
    });
    double panes = 0;
    // Each pane is timed on its own and added up, so worstStall sees the slowest single switch and
    // not the whole pass.
    for (qint64 row = 0; row < 13; ++row)
        panes += timed([&] {
            sheet->privateDataTableView->selectRow(row);
            settle();
            sheet->window()->grab();
        });
    const double select = timed([&] {
        for (qint64 row = 0; row < 13; ++row)
            sheet->clickSelectItem(row, true);
        settle();
        // Collecting is part of the measured time; the count shows whether the selection reached
        // the collected steps.
        const auto steps = sheet->collectSteps();
        qint64 n = 0;
        for (const auto& s : steps)
            n += s.records.size();
        if (n == 0)
            std::printf("nothing collected\n");
    });

    FlatModel model(all);
    QTableView* reference = nullptr;
    const double tableview = timed([&] {
        // Allocated on the heap so that destroying the view stays outside the measurement; it is
        // deleted below, while the model still exists.
        reference = new QTableView;
        reference->setModel(&model);
        reference->resize(900, 600);
        reference->show();
        settle();
        reference->grab();
    });

    std::printf("open: %.1f ms\n", open);
    std::printf("switch panes: %.1f ms\n", panes);
    std::printf("select all and collect: %.1f ms\n", select);
    std::printf("tableview open: %.1f ms\n", tableview);
    std::printf("worst main-thread stall: %.1f ms\n", worstStall);
    std::printf("ratio open/tableview: %.2f\n", open / tableview);
    delete reference;
    sheet.reset();
    return 0;
}
