#include "Kestrine/privatedata/QNEraseData.h"

#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"

#include <QHash>

namespace {
struct Kind {
    const char* key;
    const char* titleKey;
    const char* icon;
};
const Kind kKinds[] = {
    {"msg", "private.message.title", "message"},
    {"cal_rmder", "private.calReminder.title", "calendar_reminder"},
    {"chis", "private.callHistory.title", "call_history"},
    {"scook", "private.safariCookie.title", "safari_cookie"},
    {"cach", "private.safariCache.title", "safari_cache"},
    {"shis", "private.safariHistory.title", "safari"},
    {"pveo", "private.photoVideo.title", "photo_video"},
    {"nt", "private.note.title", "note"},
    {"msgAtt", "private.msgAttachment.title", "message_attach"},
    {"kik", "private.kik.title", "kik_app"},
    {"viber", "private.viber.title", "viber_app"},
    {"line", "private.line.title", "line_app"},
    {"whatsapp", "private.whatsApp.title", "whatsapp_app"},
    {"wechat", "private.weChat.title", "wechat_app"},
};
}  // namespace

const QStringList& QNEraseData::dataSourceTypeList() {
    static const QStringList keys = [] {
        QStringList k;
        for (const Kind& kind : kKinds)
            k << QString::fromLatin1(kind.key);
        return k;
    }();
    return keys;
}

qint64 QNEraseData::mainTableViewIndex(const QString& key) {
    if (key.isEmpty())
        return -1;
    const QStringList& keys = dataSourceTypeList();
    for (qint64 i = 0; i < keys.size(); ++i)
        if (keys[i].compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString QNEraseData::privateDataTitle(const QString& key) const {
    const qint64 row = mainTableViewIndex(key);
    return row < 0 ? QString() : platform::localizedString(QString::fromLatin1(kKinds[row].titleKey),
                                                           QStringLiteral("ErasePrivateData"));
}

QString QNEraseData::privateDataImgName(const QString& key) {
    const qint64 row = mainTableViewIndex(key);
    return row < 0 ? QString() : QString::fromLatin1(kKinds[row].icon);
}

qint64 QNEraseData::privateDataItemCount(const QString& key) const {
    if (auto c = datas_->conversations(key))
        return c->size();
    if (auto d = datas_->dateGroups(key)) {
        qint64 n = 0;
        for (const auto& g : *d)
            n += g->data.size();
        return n;
    }
    if (auto r = datas_->records(key))
        return r->size();
    return 0;
}

qint64 QNEraseData::recordCount() const {
    // What the shown rows add up to: note attachments have no row, and the
    // last row (WeChat) is never shown.
    qint64 n = 0;
    for (qint64 row = 0; row + 1 < rows_.size(); ++row)
        n += privateDataItemCount(rows_[row].key);
    return n;
}

bool QNEraseData::dataSourceIsValid(const QString& key) const { return datas_->hasData(key); }

int QNEraseData::dataSourceState(const QString& key) {
    auto* p = pane(key);
    return p ? p->allDataCheckState() : 0;
}

void QNEraseData::selectPrivateDataIndexInTableView(qint64 row) {
    const qint64 previous = mainTableViewSelectedRow_;
    if (row < -1 || row >= rows_.size())
        row = -1;
    mainTableViewSelectedRow_ = row;
    if (privateDataTableView) {
        QList<qint64> reload;
        if (row != -1)
            reload << row;
        if (previous != -1 && previous != row)
            reload << previous;
        if (!reload.isEmpty())
            privateDataTableView->reloadDataForRowIndexes(reload, {0});
    }
    if (row == -1)
        return;
    QNEraseDataPane* p = pane(rows_[row].key);
    if (!p)
        return;
    // Every kind shows its own area, also one without records: another
    // kind's records beside this row would be taken for this kind's.
    intallPrivateDataShowView(p->paneView());
    p->updateInitUI();
}

void QNEraseData::clickSelectItem(qint64 row, bool on) {
    // The row comes from a table cell: checked against both ends.
    if (row < 0 || row >= rows_.size() || isRestoreingOrDeleting())
        return;
    Row& r = rows_[row];
    r.si = on;
    if (auto* p = pane(r.key))
        p->updateUI_checkAll(on);
    refreshMainTableView(r.key);
    updateCheckBoxAllState();
    updateRmBtnState();
}

bool QNEraseData::containerIsSelected(qint64 row) const {
    return row >= 0 && row < rows_.size() && rows_[row].si.value_or(false);
}

bool QNEraseData::someContainersAreSelected() const {
    for (qint64 i = 0; i < rows_.size(); ++i)
        if (containerIsSelected(i))
            return true;
    return false;
}

void QNEraseData::updateCheckBoxAllState() {
    if (!checkBoxAll)
        return;
    if (isRestoreingOrDeleting() || rows_.isEmpty())
        checkBoxAll->setEnabled(false);
    bool all = !rows_.isEmpty();
    for (qint64 i = 0; i < rows_.size(); ++i)
        all = all && containerIsSelected(i);
    checkBoxAll->setState(all ? platform::kCheckStateOn : platform::kCheckStateOff);
}

void QNEraseData::refreshMainTableView(const QString& key) {
    const qint64 row = mainTableViewIndex(key);
    if (row != -1 && privateDataTableView)
        privateDataTableView->reloadDataForRowIndexes({row}, {0});
}

bool QNEraseData::isEraseNowEnabled() const { return btnEraseNow && btnEraseNow->isEnabled(); }

void QNEraseData::updateRmBtnState() {
    if (!btnEraseNow)
        return;
    bool enabled = false;
    if (!isRestoreingOrDeleting()) {
        for (const QString& key : paneOrder_)
            if (panes_.at(key)->isAvailable()) {
                enabled = true;
                break;
            }
        enabled = enabled || someContainersAreSelected();
    }
    btnEraseNow->setEnabled(enabled);
    btnEraseNow->setImage(platform::namedPixmap(enabled ? QStringLiteral("erasePrivateN")
                                                        : QStringLiteral("erasePrivateD")));
}
