#pragma once

#include <QString>

class QWidget;

namespace morvane {

// Shows an error: the message with its full stop, the error icon, one OK button, captioned with
// the application title. Modal; parented so the window manager keeps it above the toolbar.
void showErrorBox(QWidget* parent, const QString& message);

} // namespace morvane
