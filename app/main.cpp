#include "app/errorbox.h"
#include "app/screenchoice.h"
#include "app/tform1.h"
#include "app/windows.h"
#include "core/words.h"
#include "widgets/guard.h"

#include <QIcon>
#include <QMessageBox>
#include <QSettings>

using namespace morvane;

int main(int argc, char** argv) {
    // One coordinate unit is one device pixel everywhere; the program scales its layouts itself.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // X11 always, XWayland on a Wayland session: the program reads and places windows the X way.
    qputenv("QT_QPA_PLATFORM", "xcb");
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
        ScreenAccess screen = chooseScreenAccess();
        TForm1* toolbar = createForm(Form1, std::move(screen.source), askJpegSavePath,
                                     std::move(screen.presenter));
        // Once the toolbar is on the screen, not before: the windows of a capture and the grab's
        // memory cost tens of milliseconds that the first paint should not wait for.
        QObject::connect(
            toolbar, &TForm1::firstPainted, toolbar,
            [toolbar] { guarded([toolbar] { toolbar->session().prepare(); }); },
            Qt::QueuedConnection);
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
