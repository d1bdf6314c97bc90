#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace morvane {

// The save dialog for JPEG files, as askJpegSavePath runs it: Qt's own dialog (never the
// desktop's), which lists and draws files from their names and types alone and never reads a
// file, so that a FIFO or a file whose reading blocks (/proc/kmsg) cannot hang the program.
std::unique_ptr<QFileDialog> makeJpegSaveDialog(QWidget* parent);

// Runs the modal save dialog for JPEG files, opening at previousPath when there is one. Returns
// the chosen path, ".jpg" added to a name typed without an extension; nothing when cancelled.
std::optional<QString> askJpegSavePath(QWidget* parent, const QString& previousPath);

// The save-picture dialog of the toolbar: remembers the last path the user accepted, also when
// the save that followed failed, and offers it the next time.
class SavePictureDialog {
public:
    using Runner = std::function<std::optional<QString>(QWidget*, const QString&)>;

    explicit SavePictureDialog(Runner runner = askJpegSavePath) : runner_(std::move(runner)) {}

    // True when the user accepted a name; FileName then holds it.
    bool Execute(QWidget* parent) {
        const std::optional<QString> chosen = runner_(parent, FileName);
        if (!chosen)
            return false;
        FileName = *chosen;
        return true;
    }

    QString FileName;

private:
    Runner runner_;
};

} // namespace morvane
