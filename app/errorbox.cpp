#include "app/errorbox.h"

#include "core/applicationtitle.h"
#include "core/fullstop.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QShortcut>

#include <cstdio>

namespace morvane {

void showErrorBox(QWidget* parent, const QString& message) {
    const QString title = applicationTitle(QCoreApplication::applicationFilePath());
    const QString text = withFullStop(message);
    // Also on standard error, where the desktop's journal keeps it after the box is gone.
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    // A message may name a command to run (the one that lets the desktop ask again whether the
    // program may take screenshots): Ctrl+C copies the message, which Qt's box does only on
    // Windows, and the mouse can select a part of it.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QShortcut copy(QKeySequence::Copy, &box,
                         [&box] { QGuiApplication::clipboard()->setText(box.text()); });
    box.exec();
}

} // namespace morvane
