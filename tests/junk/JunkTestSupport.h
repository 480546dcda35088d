#pragma once

#include "Kestrine/scan/QNJunkCategory.h"
#include "Kestrine/scan/QNPrgItem.h"
#include "platform/widgets/OpenPanel.h"
#include "tests/support/Gate.h"
#include "tests/support/HostWindow.h"
#include "tests/support/HostileNames.h"
#include "tests/support/MainLoop.h"

#include <QList>
#include <QStringList>

#include <memory>

// One category with entries of the given paths and sizes.
std::shared_ptr<QNJunkCategory> junkCategory(const QString& key, const QList<QPair<QString, qint64>>& entries);
// The five categories in order; `filled` gives the entries of some of them.
QNJunkCategoryList fiveCategories(const QMap<QString, QList<QPair<QString, qint64>>>& filled);

// An open panel that answers a fixed folder (or nothing) and records where it started.
class ScriptedOpenPanel : public platform::OpenPanelPresenter {
public:
    ScriptedOpenPanel() { platform::OpenPanelPresenter::setShared(this); }
    ~ScriptedOpenPanel() override { platform::OpenPanelPresenter::setShared(nullptr); }
    QStringList runModal(const platform::OpenPanelOptions& options, QWidget*) override {
        started.append(options.directory);
        return answer.isEmpty() ? QStringList() : QStringList{answer};
    }
    QString answer;
    QStringList started;
};

// Progress messages as a window received them, in order.
struct ProgressLog {
    QList<QNPrgItem> begins;
    QList<QNPrgItem> ends;
};
