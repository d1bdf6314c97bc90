#include "platform/filedialog.h"

#include <QFileDialog>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace morvane {

namespace {

std::optional<QString> runDialog(QWidget* parent, const QString& previousPath) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("*.jpg (*.jpg)"));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // An existing file is replaced without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    if (!previousPath.isEmpty())
        dialog.selectFile(previousPath);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

} // namespace

std::optional<QString> askJpegSavePath(QWidget* parent, const QString& previousPath) {
    std::optional<QString> chosen = runDialog(parent, previousPath);
    // The dialog's file system model, icons and views leave the heap full of holes when they
    // go; handing the free pages back keeps a long session from growing with every save.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    return chosen;
}

} // namespace morvane
