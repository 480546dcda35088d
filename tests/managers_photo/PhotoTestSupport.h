#pragma once

#include "Kestrine/managers/QNManagerRun.h"
#include "platform/widgets/OpenPanel.h"

#include <QImage>
#include <QString>

#include <functional>

// A group of photo items titled `title`, one per device path.
std::shared_ptr<QNItemContainer> photoGroup(const QString& title, const QStringList& devicePaths, bool selected = false);
QNPhotoItemPtr itemOf(const std::shared_ptr<QNItemContainer>& group, quint64 index);

// A SQLite database in WAL mode whose newest row is only in its -wal.
bool makeWalDatabase(const QString& path);

// A PNG of one colour.
bool writeImage(const QString& path, const QColor& color, int side = 64);

// Answers every folder panel with one folder (empty: cancelled), installed for
// the object's life.
class FixedFolderPanel : public platform::OpenPanelPresenter {
public:
    explicit FixedFolderPanel(QString folder);
    ~FixedFolderPanel() override;
    QStringList runModal(const platform::OpenPanelOptions& options, QWidget* parent) override;
    int shown = 0;
    // Runs while the panel is up, before it answers.
    std::function<void()> whileShown;

private:
    QString folder_;
};
