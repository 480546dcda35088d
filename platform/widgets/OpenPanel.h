#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace platform {

struct OpenPanelOptions {
    bool canChooseFiles = false;
    bool canChooseDirectories = true;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = true;
    QString directory;  // starting folder; empty for the default
    QString title;
};

// Runs open panels modally, centred on the window that raises them. Tests
// install their own presenter with setShared().
class OpenPanelPresenter {
public:
    virtual ~OpenPanelPresenter() = default;
    // The chosen paths; empty when the panel was cancelled.
    virtual QStringList runModal(const OpenPanelOptions& options, QWidget* parent) = 0;

    // One folder (files not choosable, single choice); null QString on cancel.
    QString chooseDirectory(QWidget* parent, const QString& startDirectory = {},
                            bool canCreateDirectories = true);

    static OpenPanelPresenter& shared();
    // Installs `presenter` (not owned); nullptr restores the default.
    static void setShared(OpenPanelPresenter* presenter);
};

// The default presenter, over QFileDialog.
class FileDialogOpenPanelPresenter : public OpenPanelPresenter {
public:
    QStringList runModal(const OpenPanelOptions& options, QWidget* parent) override;
};

}  // namespace platform
