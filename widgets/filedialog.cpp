#include "widgets/filedialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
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

// Icons and type names from a file's name and type alone. Qt's own provider reads the first
// bytes of every file whose name does not say its type (its MIME type by content), on the GUI
// thread, also for files the name filter hides: a file whose reading blocks (/proc/kmsg, a file
// under a lease) would hang the program.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }

    QIcon icon(const QFileInfo& info) const override {
        if (info.isDir())
            return icon(Folder);
        const QMimeType mime = byName(info);
        if (!mime.isDefault()) {
            const QIcon themed =
                QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
            if (!themed.isNull())
                return themed;
        }
        return icon(File);
    }

    QString type(const QFileInfo& info) const override {
        // Qt's own answer for folders, drives and special files comes without reading them.
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType mime = byName(info);
        return mime.isDefault() ? QCoreApplication::translate("QAbstractFileIconProvider", "File")
                                : mime.comment();
    }

private:
    QMimeType byName(const QFileInfo& info) const {
        return mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }

    QMimeDatabase mimes_;
};

// Shared by every dialog and alive as long as the program: a dialog's model reaches it from its
// own thread until the dialog is gone.
NameOnlyIconProvider& nameOnlyIcons() {
    static NameOnlyIconProvider provider;
    return provider;
}

} // namespace

std::unique_ptr<QFileDialog> makeJpegSaveDialog(QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    // Qt's own dialog, whose listing reads no file (the desktop's own dialog might).
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setIconProvider(&nameOnlyIcons());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("*.jpg (*.jpg)"));
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // An existing file is replaced without a question.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setDefaultSuffix(QStringLiteral("jpg"));
    return dialog;
}

std::optional<QString> askJpegSavePath(QWidget* parent, const QString& previousPath) {
    const PixmapCacheEmptier emptier; // declared first: runs after the dialog's destructor
    const std::unique_ptr<QFileDialog> dialog = makeJpegSaveDialog(parent);
    if (!previousPath.isEmpty())
        dialog->selectFile(previousPath);
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

} // namespace morvane
