/*
 * Passes the message of an escaped error to the installed handler, or to Qt's warning output while
 * none is set.
 */
#include "widgets/application.h"

#include <QWidget>
#include <QtGlobal>

namespace morvane {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

void Application::handleError(const QString& message) {
    if (errorHandler_)
        errorHandler_(message);
    else
        qWarning("%s", qPrintable(message));
}

void reportError(const QString& message) {
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // A missing application object or a plain QApplication gives null here, so the warning output
    // takes the message.
    if (auto* app = dynamic_cast<Application*>(QCoreApplication::instance()))
        app->handleError(message);
    else
        qWarning("%s", qPrintable(message));
}

} // namespace morvane
