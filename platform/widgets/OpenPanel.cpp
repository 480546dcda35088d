#include "platform/widgets/OpenPanel.h"

#include "platform/widgets/Alert.h"

#include <QFileDialog>

namespace platform {

namespace {
OpenPanelPresenter* g_presenter = nullptr;
}

QString OpenPanelPresenter::chooseDirectory(QWidget* parent, const QString& startDirectory,
                                            bool canCreateDirectories) {
    OpenPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    options.canCreateDirectories = canCreateDirectories;
    options.directory = startDirectory;
    const QStringList paths = runModal(options, parent);
    return paths.isEmpty() ? QString() : paths.first();
}

OpenPanelPresenter& OpenPanelPresenter::shared() {
    static FileDialogOpenPanelPresenter fallback;
    return g_presenter ? *g_presenter : fallback;
}

void OpenPanelPresenter::setShared(OpenPanelPresenter* presenter) {
    g_presenter = presenter;
}

QStringList FileDialogOpenPanelPresenter::runModal(const OpenPanelOptions& options, QWidget* parent) {
    QWidget* owner = parent ? parent->window() : nullptr;
    QFileDialog dialog(owner, options.title, options.directory);
    // The platform's own dialog cannot be centred or driven offscreen.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
    if (options.canChooseDirectories && !options.canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    }
    if (owner)
        centerWindowOn(owner, &dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList chosen = dialog.selectedFiles();
    if (!options.allowsMultipleSelection && chosen.size() > 1)
        chosen = chosen.mid(0, 1);
    return chosen;
}

}  // namespace platform
