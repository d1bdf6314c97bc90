#include "core/words.h"
#include "app/errorbox.h"
#include "app/tform1.h"
#include "app/windows.h"
#include "capture/tform3.h"
#include "widgets/guard.h"
#include "platform/x11screengrabber.h"
#include "preview/tform2.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTimer>

using namespace morvane;

namespace {

std::unique_ptr<ScreenGrabber> makeGrabber() {
    if (auto x11 = X11ScreenGrabber::forApplication())
        return x11;
    // Off X11 the screen cannot be read: captures freeze a blank screen.
    return std::make_unique<PictureScreen>(QImage());
}

} // namespace

int main(int argc, char** argv) {
    // One coordinate unit is one device pixel everywhere; the program scales its layouts itself.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    Application app(argc, argv);
    // Qt's file dialog records the folders it visited in the user's QtProject.conf; the program
    // keeps no state between runs, and where screenshots went is nobody else's business.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    app.setApplicationName(applicationTitle(QCoreApplication::applicationFilePath()));
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/morvane.xpm")));
    app.setQuitOnLastWindowClosed(false);
    app.setErrorHandler([](const QString& message) { showErrorBox(Form1, message); });

    try {
        std::unique_ptr<ScreenGrabber> grabber = makeGrabber();
        if (auto* x11 = dynamic_cast<X11ScreenGrabber*>(grabber.get())) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const QSize size = screen ? screen->geometry().size() : QSize();
            // Pay for the grab's memory once the toolbar is up, not during the first capture.
            QTimer::singleShot(0, &app, [x11, size] { x11->prepare(size); });
        }
        createForm(Form1, std::move(grabber));
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Application Error"),
                              withFullStop(QString::fromUtf8(e.what())));
        return 1;
    }
    Form1->show();
    const int result = app.exec();

    destroyWindows();
    return result;
}
