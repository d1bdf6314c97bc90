#include "platform/filedialog.h"

#include <QFileDialog>

namespace morvane {

std::optional<QString> askJpegSavePath(QWidget* parent, const QString& previousPath) {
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

} // namespace morvane
