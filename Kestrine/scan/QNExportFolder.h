#pragma once

#include <QDateTime>
#include <QHash>
#include <QStandardPaths>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Where a window exports to: a root the user chooses once and that is
// remembered under a user-defaults key ("srf" for junk files, "psrf" for the
// managers), and below it one dated folder per export, "yyyyMMdd-HHmmss".
// Main thread, except exportDir() which a worker may read during a run.
class QNExportFolder {
public:
    // The remembered root: the string under `defaultsKey` when non-empty, else
    // the user's `fallback` folder as QStandardPaths gives it, else empty.
    QNExportFolder(QString defaultsKey, QStandardPaths::StandardLocation fallback);

    QString exportRootDir() const { return exportRootDir_; }
    QString exportDir() const { return exportDir_; }

    // The folder panel, started in the root; on OK the chosen folder becomes
    // the root, is written back under the key at once, and the dated folder
    // is made. false (nothing changed) when the panel is dismissed. A default
    // root that is missing (a fresh home folder) is made first; a root that
    // still is not there starts the panel in the nearest folder that is.
    bool prepareExportDir(QWidget* parent);
    // The dated folder for `now` below the root, made when nothing is there yet
    // (a failure is left for the copies into it to report).
    void makeDatedFolder(const QDateTime& now);
    // Shows the latest dated folder in the file manager, while the root exists.
    // When nothing can show it, an alert on `parent` says so and where it is.
    bool reveal(QWidget* parent = nullptr) const;

    static QString datedFolderName(const QDateTime& now);

private:
    QString defaultsKey_;
    bool rootIsDefault_ = false;
    QString exportRootDir_;
    QString exportDir_;
};

// Writes exported files into one folder without ever replacing a file there.
// Each copy is written under a temporary name of our own and, once complete,
// given the first free name of "name.ext", "name (2).ext", "name (3).ext" ...
// (taken atomically, so an export running alongside cannot take it too).
// One writer per run, used by one thread.
class QNExportWriter {
public:
    explicit QNExportWriter(QString folder) : folder_(std::move(folder)) {}

    // `name` comes from outside (a device path's last component). `copy`
    // writes the file to the local path it is given and answers success. The
    // final path, or nullopt when the name cannot lie inside the folder, the
    // copy fails, or no name is free; then nothing is left behind.
    std::optional<QString> exportFile(const QString& name, const std::function<bool(const QString& localPath)>& copy);

    // "a.txt", 2 -> "a (2).txt"; "a", 3 -> "a (3)"; ".profile", 2 -> ".profile (2)".
    static QString numberedName(const QString& name, int number);

private:
    std::optional<QString> reserveTemporary() const;
    std::optional<QString> publish(const QString& temporary, const QString& name);

    QString folder_;
    QHash<QString, int> nextNumber_;  // so a run of one name does not probe from 1 each time
};
