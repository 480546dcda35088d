#include "Kestrine/managers/QNManagerRun.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"

#include <QProgressBar>
#include <QSet>

QNExportFolder QNMakeManagerExportFolder() {
    return QNExportFolder(QStringLiteral("psrf"), QStandardPaths::PicturesLocation);
}

// ---- first-call rule --------------------------------------------------------------

bool QNManagerDeviceCalls::copyFromDevice(QNPelmaraDelegate* device, const QString& devicePath,
                                          const QString& localPath) {
    if (!device)
        return false;
    return takeFirst() ? device->clickCopyRemoteFile(devicePath, localPath)
                       : device->copyRemoteFile(devicePath, localPath);
}

bool QNManagerDeviceCalls::removeOnDevice(QNPelmaraDelegate* device, const QString& devicePath) {
    if (!device)
        return false;
    return takeFirst() ? device->launchAfcRemoveFilePath(devicePath) : device->removeFilePath(devicePath);
}

// ---- the run's items and the end of a delete ---------------------------------------

QNPhotoItemPtrList QNSelectedPhotoItems(const QNItemContainerList& groups) {
    QNPhotoItemPtrList selected;
    for (const auto& group : groups) {
        if (!group)
            continue;
        for (quint64 i = 0; i < group->count(); ++i) {
            const auto item = group->itemAtIndex(i).as<QNPhotoItem>();
            if (item && item->isSelected())
                selected.append(item);
        }
    }
    return selected;
}

void QNRemoveDeletedPhotos(QNItemContainerList& groups, const QNPhotoItemPtrList& deleted) {
    if (deleted.isEmpty())
        return;
    QSet<const void*> gone;
    gone.reserve(deleted.size());
    for (const auto& item : deleted)
        gone.insert(item.get());
    for (const auto& group : groups) {
        if (!group)
            continue;
        QList<QNContainerItem> drop;
        for (const auto& item : group->mDataSource()) {
            if (gone.contains(item.identity()))
                drop.append(item);
        }
        if (!drop.isEmpty())
            group->removeItems(drop);
    }
    groups.removeIf([](const std::shared_ptr<QNItemContainer>& group) { return !group || group->count() == 0; });
}

// ---- progress and buttons ----------------------------------------------------------

namespace {

void showUnlessCancelled(QProgressBar* bar, platform::Label* label, bool cancelled) {
    if (bar && bar->isHidden() != cancelled)
        bar->setHidden(cancelled);
    if (label && label->isHidden() != cancelled)
        label->setHidden(cancelled);
}

}  // namespace

void QNManagerProgress::begin(QProgressBar* bar, platform::Label* label, bool cancelled, const QNPrgItem& item) {
    showUnlessCancelled(bar, label, cancelled);
    if (label)
        label->setStringValue(item.iri);
}

void QNManagerProgress::end(QProgressBar* bar, platform::Label* label, bool cancelled, const QNPrgItem& item) {
    showUnlessCancelled(bar, label, cancelled);
    const int total = int(item.prt);
    if (bar && total > 0)
        bar->setValue(int(int(item.pri) * 100.0 / total));
    if (label && !item.iri.isEmpty())
        label->setStringValue(item.iri);
}

QColor QNManagerTextColor() {
    return Qt::white;
}

QColor QNManagerAttachedTextColor() {
    return QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f);
}

void QNUpdateManagerButtons(platform::Button* exportButton, platform::Button* deleteButton, bool on) {
    const QPixmap image = platform::namedPixmap(on ? QStringLiteral("erasePrivateN.png") : QStringLiteral("erasePrivateD.png"));
    const QColor color = on ? QNManagerTextColor() : QNManagerAttachedTextColor();
    for (auto* button : {exportButton, deleteButton}) {
        if (!button)
            continue;
        button->setEnabled(on);
        button->setImage(image);
        NSControlUtility::updateTextColor_title_fontSize(button, color, button->title(), 12);
    }
}
