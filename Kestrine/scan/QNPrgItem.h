#pragma once

#include <QString>

// The progress message a batch worker sends to its window before ("begin")
// and after ("end") each item. Made anew for every message and never changed
// once handed over.
struct QNPrgItem {
    quint64 pri = 0;  // "pri": index of the item begun, or items handled after it
    quint64 prt = 0;  // "prt": items in the list being run
    QString iri;      // "iri": label text
    QString fis;      // "fis": junk category key; empty when absent
};

// The words of a run's summary, read once before its loop.
struct QNBatchTexts {
    QString total;      // "total.text" (an export says "count.text")
    QString succeeded;  // "succeeded.text"
    QString failed;     // "failed.text"

    // From the default table; `totalKey` is "total.text" or "count.text".
    static QNBatchTexts load(const QString& totalKey = QStringLiteral("total.text"));
};

namespace QNPrgItemText {

// "name i/n" while item i (from 0) of n runs.
QString beginText(const QString& name, quint64 i, quint64 n);
// "done/n" after an item.
QString endText(quint64 done, quint64 n);
// After the last item: "succeeded: n; total: n" when all went well, else
// "succeeded: s; failed: f".
QString summary(quint64 succeeded, quint64 failed, quint64 n, const QNBatchTexts& texts);

}  // namespace QNPrgItemText
