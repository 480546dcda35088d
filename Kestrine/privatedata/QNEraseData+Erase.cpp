#include "Kestrine/privatedata/QNEraseData.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNFindiPhoneWarning.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"

#include <QProgressBar>
#include <QSet>
#include <QStackedWidget>

namespace N = QNPelmaraNotifications;

namespace {
// The worker's order.
const QStringList& stepKeys() {
    static const QStringList k{"msg", "cal_rmder", "chis", "scook", "cach", "shis", "pveo",
                               "nt", "msgAtt", "ntAtt", "kik", "viber", "line", "whatsapp"};
    return k;
}

// Runs one step; the answer is the failed operation's name, empty on success.
QString runStep(QNBackupCleaner& c, const QNEraseData::Step& s) {
    const auto& r = s.records;
    struct Op {
        const char* all;
        const char* some;
    };
    auto run = [&](bool ok, const char* name) { return ok ? QString() : QString::fromLatin1(name); };
    const QString& k = s.key;
    if (k == "msg") return s.all ? run(c.delAllMessage(), "delAllMessage") : run(c.delSomeMessage(r), "delSomeMessage");
    if (k == "cal_rmder") return s.all ? run(c.delAllCalendar(), "delAllCalendar") : run(c.delSomeCalendar(r), "delSomeCalendar");
    if (k == "chis") return s.all ? run(c.delAllCallHistory(), "delAllCallHistory") : run(c.delSomeCallHistory(r), "delSomeCallHistory");
    if (k == "scook") return s.all ? run(c.delAllSafariCookie(), "delAllSafariCookie") : run(c.delSomeSafariCookie(r), "delSomeSafariCookie");
    if (k == "cach") return s.all ? run(c.delAllSafariCache(), "delAllSafariCache") : run(c.delSomeSafariCache(r), "delSomeSafariCache");
    if (k == "shis") return s.all ? run(c.delAllSafariHistory(), "delAllSafariHistory") : run(c.delSomeSafariHistory(r), "delSomeSafariHistory");
    if (k == "pveo") return s.all ? run(c.delAllPhotoVideo(), "delAllPhotoVideo") : run(c.delSomePhotoVideo(r), "delSomePhotoVideo");
    if (k == "nt") return s.all ? run(c.delAllNote(), "delAllNote") : run(c.delSomeNote(r), "delSomeNote");
    if (k == "msgAtt") return s.all ? run(c.delAllMessageAttach(), "delAllMessageAttach") : run(c.delSomeMessageAttach(r), "delSomeMessageAttach");
    if (k == "ntAtt") return s.all ? run(c.delAllNoteAttach(), "delAllNoteAttach") : run(c.delSomeNoteAttach(r), "delSomeNoteAttach");
    if (k == "kik") return s.all ? run(c.delAllKik(r), "delAllKik") : run(c.delSomeKik(r), "delSomeKik");
    if (k == "viber") return s.all ? run(c.delAllViber(), "delAllViber") : run(c.delSomeViber(r), "delSomeViber");
    if (k == "line") return s.all ? run(c.delAllLine(), "delAllLine") : run(c.delSomeLine(r), "delSomeLine");
    if (k == "whatsapp") return s.all ? run(c.delAllWhatsApp(r), "delAllWhatsApp") : run(c.delSomeWhatsApp(r), "delSomeWhatsApp");
    return {};
}
}  // namespace

bool QNEraseData::kindIsWhollySelected(const QString& key, qint64 selectedRecords) const {
    // Unknown count (the search did not run): never wholesale.
    const auto it = datas_->searchedCounts.constFind(key);
    return it != datas_->searchedCounts.constEnd() && *it > 0 && selectedRecords == *it;
}

QList<QNEraseData::Step> QNEraseData::collectSteps() const {
    QList<Step> steps;
    for (const QString& key : stepKeys()) {
        Step s{key, false, {}};
        bool everyEntry = true;
        bool any = false;
        if (auto c = datas_->conversations(key)) {
            for (const auto& g : *c) {
                any = true;
                if (g->isSelected.load())
                    s.records += g->data;
                else
                    everyEntry = false;
            }
        } else if (auto d = datas_->dateGroups(key)) {
            for (const auto& g : *d)
                for (const auto& r : g->data) {
                    any = true;
                    if (r->isSelected())
                        s.records << r;
                    else
                        everyEntry = false;
                }
        } else if (auto rs = datas_->records(key)) {
            for (const auto& r : *rs) {
                any = true;
                if (r->isSelected())
                    s.records << r;
                else
                    everyEntry = false;
            }
        }
        s.all = any && everyEntry && kindIsWhollySelected(key, s.records.size());
        steps << s;
    }
    return steps;
}

bool QNEraseData::anythingToDelete(const QList<Step>& steps) {
    for (const Step& s : steps)
        if (s.all || !s.records.isEmpty())
            return true;
    return false;
}

std::optional<QVariantMap> QNEraseData::restoreDBPrgDictionary(int step, int count) {
    if (step < 1 || count < 1)
        return std::nullopt;
    return QVariantMap{{QStringLiteral("qnrddbi"), step}, {QStringLiteral("qnrddbc"), std::max(step, count)}};
}

bool QNEraseData::findMyIphoneIsPassed() {
    auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!pelmara || !pelmara->findiPhoneIsEnabled())
        return true;
    auto warning = std::make_shared<QNFindiPhoneWarning>();
    std::weak_ptr<const void> life = life_;
    beginSheet(warning.get(), [this, warning, life](int code) {
        if (code == platform::kSheetReturnContinue)
            platform::dispatch::performOnMainThread(life, [this] { slotEraseNow(); });
    });
    return false;
}

void QNEraseData::slotEraseNow() {
    if (ended_ || isRestoreingOrDeleting())
        return;
    if (!findMyIphoneIsPassed())
        return;
    QList<Step> steps = collectSteps();
    if (!anythingToDelete(steps))
        return;
    doEraseNow(std::move(steps));
}

void QNEraseData::doEraseNow(QList<Step> steps) {
    QNCommonUtilities::postForbiddenRevcDeviceDisconnected();
    erasing_ = steps;
    startRemovingDB();
    const std::shared_ptr<std::atomic<bool>> cancelled = cancelled_;
    std::weak_ptr<const void> life = life_;
    platform::dispatch::globalAsync([this, steps = std::move(steps), cancelled, life] {
        QString failed;
        const int count = int(dataSourceTypeList().size());
        const std::shared_ptr<QNBackupCleaner> cleaner = QNBackupCleaner::defaultBackupCleaner();
        if (!cleaner) {
            failed = QStringLiteral("defaultBackupCleaner");
        } else {
            cleaner->prepareClean();
            for (int i = 0; i < steps.size(); ++i) {
                // A failed step stops the run: the backup is not restored half-edited.
                if (cancelled->load() || !failed.isEmpty())
                    break;
                failed = runStep(*cleaner, steps[i]);
                const auto progress = restoreDBPrgDictionary(i + 1, count);
                platform::dispatch::performOnMainThread(life, [this, progress] { handleDelDBProgress(progress); });
            }
            if (!cancelled->load() && failed.isEmpty() && !cleaner->finishClean())
                failed = QStringLiteral("finishClean");
        }
        platform::dispatch::performOnMainThread(life, [this, failed] { stopRemovingDB(nullptr, failed); });
    });
}

void QNEraseData::startRemovingDB() {
    state_ = State::Deleting;
    restoreSucceeded_ = false;
    deviceBack_ = false;
    enableUI(false);
}

void QNEraseData::handleDelDBProgress(const std::optional<QVariantMap>& progress) {
    if (!progress || state_ != State::Deleting)
        return;
    const int step = progress->value(QStringLiteral("qnrddbi")).toInt();
    const int count = progress->value(QStringLiteral("qnrddbc")).toInt();
    if (step < 1 || count < 1 || step > count)
        return;
    setProgress((1.0 - baseRatio_) * (double(step) * 100.0 / double(count)));
}

void QNEraseData::stopRemovingDB(const std::shared_ptr<Run>&, const QString& failedOperation) {
    if (ended_ || state_ != State::Deleting)
        return;
    if (cancelled_->load()) {
        endRun();
        return;
    }
    if (!failedOperation.isEmpty()) {
        endRun();
        alertDeleteErr(failedOperation);
        return;
    }
    auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!pelmara) {
        endRun();
        alertRestoreErr({});
        return;
    }
    state_ = State::Restoring;
    restoreDevice_ = pelmara->deviceUIID();
    const qint64 id = ++taskID_;
    platform::dispatch::globalAsync([pelmara, id] { pelmara->restoreWithTaskID(id); });
}

void QNEraseData::handleRestoreProgress(const platform::Notification& n) {
    if (cancelled_->load() || state_ != State::Restoring)
        return;
    const QVariant p = n.userInfo().value(N::kRestoreProgressPercent);
    if (p.isValid())
        setProgress(p.toInt() * baseRatio_ + (1.0 - baseRatio_) * 100.0);
}

void QNEraseData::handleRestoreResult(const platform::Notification& n) {
    // Only a restore this sheet requested and still waits for counts.
    if (ended_ || state_ != State::Restoring)
        return;
    const QVariantMap& info = n.userInfo();
    if (!info.isEmpty() && info.value(N::kRestoreResultSuccess).toBool()) {
        restoreSucceeded_ = true;
        state_ = State::WaitingForDevice;
        contentStack->setCurrentWidget(nextProcess);
        showDoneIfReady();
        return;
    }
    endRun();
    succeedRestore(erasing_);
    alertRestoreErr(info.value(N::kRestoreResultErrorCode));
}

void QNEraseData::endRun() {
    state_ = State::Reviewing;
    restoreSucceeded_ = false;
    deviceBack_ = false;
    enableUI(true);
}

void QNEraseData::succeedRestore(const QList<Step>& erased) {
    // The deletions stay in the backup: take the erased entries out of the review.
    QSet<const QNBackupRecord*> gone;
    for (const Step& s : erased)
        for (const auto& r : s.records)
            gone.insert(r.get());
    for (const QString& key : stepKeys()) {
        if (auto c = datas_->conversations(key))
            c->removeIf([&](const QNConversationGroupRef& g) {
                return !g->data.isEmpty() && gone.contains(g->data.first().get());
            });
        if (auto d = datas_->dateGroups(key))
            for (const auto& g : *d)
                g->data.removeIf([&](const QNBackupRecordRef& r) { return gone.contains(r.get()); });
        if (auto rs = datas_->records(key))
            rs->removeIf([&](const QNBackupRecordRef& r) { return gone.contains(r.get()); });
        panes_.at(key)->reloadData();
    }
    erasing_.clear();
    if (privateDataTableView)
        privateDataTableView->reloadData();
    setDectectRecords();
    updateRmBtnState();
}

void QNEraseData::alertRestoreErr(const QVariant& code) {
    platform::Alert alert;
    alert.style = platform::AlertStyle::Warning;
    alert.messageText = platform::localizedString(QStringLiteral("erase.title"), QStringLiteral("EraseAllData"));
    alert.informativeText = QStringLiteral("%1: %2")
                                .arg(platform::localizedString(QStringLiteral("error.text"), QStringLiteral("EraseAllData")))
                                .arg(code.isValid() ? code.toLongLong() : 0);
    platform::AlertPresenter::shared().runModal(alert, window());
}

void QNEraseData::alertDeleteErr(const QString& operation) {
    platform::Alert alert;
    alert.style = platform::AlertStyle::Warning;
    alert.messageText = platform::localizedString(QStringLiteral("eraseFailed.title"), QStringLiteral("ErasePrivateData"));
    alert.informativeText = platform::localizedString(QStringLiteral("eraseFailed.text"), QStringLiteral("ErasePrivateData"));
    (void)operation;
    platform::AlertPresenter::shared().runModal(alert, window());
}

void QNEraseData::slotStop() {
    if (!isRestoreingOrDeleting())
        return;
    if (auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate())
        pelmara->cancelBackupRestore();
    state_ = State::Reviewing;
    enableUI(true);
    cancelled_->store(true);
}

void QNEraseData::enableUI(bool enable) {
    if (!enable) {
        setProgress(0);
        if (prgIndicator)
            prgIndicator->setHidden(false);
    }
    for (QWidget* w : {static_cast<QWidget*>(privateDataTableView.data()), static_cast<QWidget*>(checkBoxAll.data()),
                       static_cast<QWidget*>(btnEraseNow.data()), static_cast<QWidget*>(btnBack.data())})
        if (w)
            w->setEnabled(enable);
    for (const QString& key : paneOrder_)
        panes_.at(key)->enableUI(enable);
    updateRmBtnState();
}

void QNEraseData::setProgress(double value) {
    progress_ = value;
    if (prgIndicator)
        prgIndicator->setValue(int(value + 0.5));
}
