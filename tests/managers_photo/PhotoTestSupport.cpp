/*
 * Builds fixtures for the photo tests: groups of photo items, a SQLite file with rows still in its
 * -wal, a one-colour PNG and a folder panel that answers without a user. The panel registers
 * itself as the shared presenter when built and clears that when destroyed, so it has to outlive
 * the code that opens a panel.
 */
#include "tests/managers_photo/PhotoTestSupport.h"

#include <QFile>

#include <sqlite3.h>

std::shared_ptr<QNItemContainer> photoGroup(const QString& title, const QStringList& devicePaths, bool selected) {
    auto group = std::make_shared<QNItemContainer>();
    group->setTitle(title);
    for (const QString& path : devicePaths) {
        auto item = std::make_shared<QNPhotoItem>();
        item->setDeviceFilePath(path);
        item->setPhotoItemType(QNPhotoItem::kTypeImage);
        item->setIsSelected(selected);
        group->addItem(item);
    }
    group->updateState();
    return group;
}

QNPhotoItemPtr itemOf(const std::shared_ptr<QNItemContainer>& group, quint64 index) {
    return group->itemAtIndex(index).as<QNPhotoItem>();
}

bool makeWalDatabase(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    // With wal_autocheckpoint at 0, SQLite does not move frames into the main file by itself when
    // a commit makes the -wal large.
    const char* sql =
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE ZASSET(Z_PK INTEGER PRIMARY KEY, ZFILENAME TEXT);"
        "INSERT INTO ZASSET VALUES(1,'IMG_0001.JPG');"
        "INSERT INTO ZASSET VALUES(2,'IMG_0002.JPG');";
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Leave the rows in the -wal: copy the three files while this connection is open.
    const QString copy = path + ".keep";
    QFile::remove(copy);
    QFile::remove(copy + "-wal");
    QFile::copy(path, copy);
    QFile::copy(path + "-wal", copy + "-wal");
    // Closing the last connection checkpoints the -wal and deletes it. That is why the copies are
    // taken before this line and moved back to the original names afterwards.
    sqlite3_close(db);
    QFile::remove(path);
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    return ok && QFile::rename(copy, path) && QFile::rename(copy + "-wal", path + "-wal");
}

bool writeImage(const QString& path, const QColor& color, int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path, "PNG");
}

FixedFolderPanel::FixedFolderPanel(QString folder) : folder_(std::move(folder)) {
    platform::OpenPanelPresenter::setShared(this);
}

FixedFolderPanel::~FixedFolderPanel() {
    // Sets null and not an earlier presenter, so two of these panels must not overlap in life.
    platform::OpenPanelPresenter::setShared(nullptr);
}

QStringList FixedFolderPanel::runModal(const platform::OpenPanelOptions&, QWidget*) {
    ++shown;
    if (whileShown)
        whileShown();
    return folder_.isEmpty() ? QStringList() : QStringList{folder_};
}
