#include "platform/filedialog.h"

#include <QFileDialog>
#include <QPixmapCache>

namespace morvane {

namespace {

// The icons a file dialog draws stay in Qt's global pixmap cache after the dialog has gone, and
// every new dialog renders its own, so each save would leave some 45 kB behind until the cache
// reaches its 10 MB limit. Emptying the cache once the dialog is destroyed costs the next dialog
// only the redrawing of a few icons.
struct PixmapCacheEmptier {
    PixmapCacheEmptier() = default;
    PixmapCacheEmptier(const PixmapCacheEmptier&) = delete;
    PixmapCacheEmptier& operator=(const PixmapCacheEmptier&) = delete;
    ~PixmapCacheEmptier() { QPixmapCache::clear(); }
};

} // namespace

std::optional<QString> askJpegSavePath(QWidget* parent, const QString& previousPath) {
    const PixmapCacheEmptier emptier; // declared first: runs after the dialog's destructor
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
