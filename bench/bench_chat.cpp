// The review sheet's Messages pane on 2,000 conversations, one of them with
// 20,000 messages of which 2,000 are pictures on disk: open the pane, show
// the big conversation, scroll it from top to bottom; against Qt's own
// QListView over a minimal model of the same 20,000 texts, opened and
// scrolled the same way. Prints `name: value unit` lines.
#include "Kestrine/privatedata/QNEraseData.h"
#include "Kestrine/review/QNConversationPane.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/TableView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kConversations = 2000;
constexpr int kMessages = 20000;
constexpr int kPictureEvery = 10;  // 2,000 pictures

double worstStall = 0;
// One stretch of main-thread work; `stall` counts it as one stall (the
// sums of several are not).
double timed(const std::function<void()>& fn, bool stall = true) {
    QElapsedTimer t;
    t.start();
    fn();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (stall)
        worstStall = std::max(worstStall, ms);
    return ms;
}
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        platform::dispatch::drainMainQueue();
    }
}
long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
QString phrase(int i) {
    static const char* const words[] = {"Running", "late", "see", "you", "at", "the", "station", "tonight",
                                        "dinner", "on", "Friday", "sounds", "great", "call", "me", "later"};
    QString s;
    for (int w = 0; w < 4 + i % 23; ++w)
        s += QString::fromLatin1(words[(i * 7 + w) % 16]) + QLatin1Char(' ');
    return s.trimmed();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    QApplication app(argc, argv);

    // The data: pictures of a few sizes and shapes, one file each.
    QTemporaryDir media;
    const QSize shapes[] = {{640, 480}, {480, 640}, {1200, 300}, {160, 120}};
    QStringList texts;
    auto big = std::make_shared<QNConversationGroup>();
    big->chat_identifier = QStringLiteral("+44 7700 900123");
    big->date = QStringLiteral("2026-12-01 08:00:00");
    for (int m = 0; m < kMessages; ++m) {
        QVariantMap v{{"messageDate", QStringLiteral("2026-12-01 08:%1:00").arg(m % 60, 2, 10, QLatin1Char('0'))},
                      {"messageDirection", m % 3 ? QStringLiteral("Incoming") : QStringLiteral("Outgoing")}};
        if (m % kPictureEvery == kPictureEvery - 1) {
            const QString path = media.filePath(QStringLiteral("IMG_%1.jpeg").arg(m));
            QImage picture(shapes[(m / kPictureEvery) % 4], QImage::Format_RGB32);
            picture.fill(QColor::fromHsv((m * 37) % 360, 120, 220));
            picture.save(path, "JPEG", 80);
            v.insert("isImage", true);
            v.insert("fileFullPath", path);
            texts << QString();
        } else {
            v.insert("text", phrase(m));
            texts << phrase(m);
        }
        big->data << std::make_shared<QNBackupRecord>("msg", v);
    }
    auto datas = std::make_shared<QNBackupDatas>();
    datas->msg = std::make_shared<QNConversationGroupList>();
    for (int c = 0; c < kConversations - 1; ++c) {
        auto g = std::make_shared<QNConversationGroup>();
        g->chat_identifier = QStringLiteral("+44 7700 9%1").arg(c, 5, 10, QLatin1Char('0'));
        g->date = QStringLiteral("2026-11-30 10:00:00");
        for (int m = 0; m < 3; ++m)
            g->data << std::make_shared<QNBackupRecord>(
                "msg", QVariantMap{{"text", phrase(c + m)}, {"messageDirection", QStringLiteral("Incoming")}});
        datas->msg->append(g);
    }
    const qint64 bigRow = datas->msg->size();
    datas->msg->append(big);

    {
        // Warm the style, fonts and platform plugin so neither side pays for them.
        QListView warm;
        QStringListModel model(QStringList{QStringLiteral("warm")});
        warm.setModel(&model);
        warm.resize(200, 100);
        warm.show();
        settle();
        warm.grab();
    }
    const long before = peakKiB();

    std::shared_ptr<QNEraseData> sheet;
    double showPane = 0, showBig = 0;
    const double open = timed([&] {
        showPane = timed([&] {
            sheet = QNEraseData::initWithIsDelFiles(false, datas);
            QWidget* w = sheet->window();
            w->resize(900, 600);
            w->show();
            settle();
            w->grab();
        });
        showBig = timed([&] {
            sheet->messageTableView->selectRow(bigRow);
            settle();
            sheet->msgDetailTableView->grab();
        });
    }, false);
    platform::TableView* chat = sheet->msgDetailTableView;
    const double step = std::max(50.0, chat->viewport()->height() - 20.0);
    int steps = 0;
    const double scroll = timed([&] {
        for (double y = 0; y < chat->contentHeight(); y += step) {
            timed([&] {
                chat->scrollToY(y);
                settle();
                chat->viewport()->grab();
            });
            ++steps;
        }
    }, false);
    platform::dispatch::waitForGlobalQueue();
    settle();
    auto* pane = dynamic_cast<QNConversationPane*>(sheet->pane("msg"));
    const qint64 decoded = pane ? pane->pictureCache().decodeCount() : 0;
    const long peakSheet = peakKiB();

    // The reference: the same texts, one row each, opened and scrolled the same way.
    QStringListModel model(texts);
    QListView* reference = nullptr;
    const QSize viewport = chat->size();
    const double listview = timed([&] {
        reference = new QListView;
        reference->setModel(&model);
        reference->setWordWrap(true);
        reference->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        reference->resize(viewport);
        reference->show();
        settle();
        reference->grab();
    }, false);
    // As many steps from top to bottom, each showing a new stretch of rows.
    QScrollBar* bar = reference->verticalScrollBar();
    const double listScroll = timed([&] {
        for (int i = 0; i < steps; ++i) {
            bar->setValue(int(double(bar->maximum()) * i / std::max(1, steps - 1)));
            settle();
            reference->viewport()->grab();
        }
    }, false);

    // For comparison: the list scrolled by whole screens (fewer steps, as
    // its rows are lower than the bubbles).
    int listScreens = 0;
    const double listByScreens = timed([&] {
        const int screen = std::max(50, reference->viewport()->height() - 20);
        for (int y = 0; y <= bar->maximum(); y += screen, ++listScreens) {
            bar->setValue(y);
            settle();
            reference->viewport()->grab();
        }
    }, false);

    std::printf("open pane: %.1f ms\n", showPane);
    std::printf("show big conversation: %.1f ms\n", showBig);
    std::printf("open: %.1f ms\n", open);
    std::printf("scroll: %.1f ms\n", scroll);
    std::printf("scroll steps: %d steps\n", steps);
    std::printf("pictures decoded: %lld pictures\n", static_cast<long long>(decoded));
    std::printf("listview open: %.1f ms\n", listview);
    std::printf("listview scroll: %.1f ms\n", listScroll);
    std::printf("scroll per step: %.3f ms\n", scroll / std::max(1, steps));
    std::printf("listview scroll by screens: %.1f ms\n", listByScreens);
    std::printf("listview screens: %d steps\n", listScreens);
    std::printf("worst main-thread stall of the pane: %.1f ms\n", worstStall);
    std::printf("peak memory: %.1f MiB\n", double(peakSheet) / 1024);
    std::printf("peak memory added by the pane: %.1f MiB\n", double(peakSheet - before) / 1024);
    std::printf("ratio open/listview: %.2f\n", open / listview);
    std::printf("ratio scroll/listview: %.2f\n", scroll / listScroll);
    delete reference;
    sheet.reset();
    return 0;
}
