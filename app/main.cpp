#include "app/errorbox.h"
#include "app/tform1.h"
#include "app/windows.h"
#include "core/applicationtitle.h"
#include "core/fullstop.h"
#include "platform/screen/screenchoice.h"
#include "platform/windows/x11windowsystem.h"
#include "platform/x11/connection.h"
#include "widgets/application.h"

#include <QIcon>
#include <QMessageBox>
#include <QSettings>

#include <cstdio>
#include <memory>

using namespace morvane;

int main(int argc, char** argv) {
    // One coordinate unit is one device pixel everywhere; the program scales its layouts itself,
    // and no setting from outside changes what it captures: Qt's scaling variables, which people
    // set for other programs on dense screens, would shrink every capture.
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_SCALE_FACTOR_ROUNDING_POLICY",
                             "QT_DEVICE_PIXEL_RATIO", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI"})
        qunsetenv(name);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // X11 always, XWayland on a Wayland session: the program reads and places windows the X way.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt would abort on a display it cannot open, and paints nothing on a palette display.
    if (const std::optional<std::string> problem = x11::displayProblem()) {
        std::fprintf(stderr, "morvane: %s.\n", problem->c_str());
        return 1;
    }
    // The program takes no command line, and neither does Qt for it: options such as -platform or
    // -display would change where it runs, or end it in an abort.
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("morvane"), nullptr};
    Application app(qtArgc, qtArgv);
    // Qt's file dialog records the folders it visited in the user's QtProject.conf; the program
    // keeps no state between runs, and where screenshots went is nobody else's business.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    app.setApplicationName(applicationTitle(QCoreApplication::applicationFilePath()));
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/morvane.xpm")));
    app.setQuitOnLastWindowClosed(false);
    app.setErrorHandler([](const QString& message) { showErrorBox(Form1, message); });

    // The one place the program is put together: the desktop its windows are placed on, the
    // screen's access, and the toolbar over them, which owns the capture's windows. Destroyed in
    // the reverse order, the toolbar first.
    X11WindowSystem windows;
    std::unique_ptr<TForm1> toolbar;
    try {
        ScreenAccess screen = chooseScreenAccess();
        toolbar = std::make_unique<TForm1>(windows, std::move(screen.source), askJpegSavePath,
                                           std::move(screen.presenter));
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Application Error"),
                              withFullStop(QString::fromUtf8(e.what())));
        return 1;
    }
    Form1 = toolbar.get();
    // Once the toolbar is on the screen, not before: the windows of a capture and the grab's
    // memory cost tens of milliseconds that the first paint should not wait for.
    TForm1* shown = toolbar.get();
    QObject::connect(
        shown, &TForm1::firstPainted, shown,
        [shown] { guarded([shown] { shown->session().prepare(); }); }, Qt::QueuedConnection);
    toolbar->show();
    return app.exec();
}
