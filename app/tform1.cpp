#include "app/tform1.h"

#include "core/layout.h"
#include "platform/windows/monitors.h"
#include "platform/windows/windowsystem.h"
#include "preview/tform2.h"
#include "widgets/application.h"
#include "widgets/speedbutton.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>

namespace morvane {

namespace {

const QPoint DesignPosition(700, 1);
const QSize DesignClientSize(222, 34);
struct ButtonDesign {
    const char* caption;
    const char* glyph;
    QRect geometry;
};
// In the order the buttons are made: CopyBtn sits one pixel higher than the others.
const ButtonDesign CopyDesign{"&C", ":/glyphs/camera.xpm", QRect(1, -1, 55, 33)};
const ButtonDesign ExitDesign{"&Q", ":/glyphs/door.xpm", QRect(166, 0, 55, 33)};
const ButtonDesign SaveDesign{"&S", ":/glyphs/floppy.xpm", QRect(111, 0, 55, 33)};
const ButtonDesign SwapDesign{"&M", ":/glyphs/plasma.xpm", QRect(56, 0, 55, 33)};

// The frame's top-left goes to the design position from the primary monitor's corner, even on a
// monitor too narrow for it.
QPoint homeOn(WindowSystem& windows) {
    return windows.primaryMonitor().topLeft() + DesignPosition;
}

} // namespace

TForm1::TForm1(WindowSystem& windows, std::unique_ptr<ScreenSource> source,
               SavePictureDialog::Runner saveDialog, std::unique_ptr<FramePresenter> presenter)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      SavePictureDialog1(std::move(saveDialog)),
      session_(*this, homeOn(windows), windows, std::move(source), std::move(presenter)) {
    setWindowTitle(QStringLiteral("Morvane專用"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Inactive, QPalette::Window));
    setPalette(pal);
    setAutoFillBackground(true);

    const LayoutScale scale = primaryLayoutScale();
    QFont windowFont = font();
    windowFont.setPixelSize(scale.fontPixels);
    setFont(windowFont);

    auto makeButton = [&](const ButtonDesign& design) {
        auto* button =
            new SpeedButton(QString::fromLatin1(design.caption), QImage(design.glyph), this);
        button->setGeometry(scaleControl(design.geometry, scale));
        return button;
    };
    CopyBtn = makeButton(CopyDesign);
    ExitBtn = makeButton(ExitDesign);
    SaveBtn = makeButton(SaveDesign);
    SpeedButton1 = makeButton(SwapDesign);
    connect(CopyBtn, &SpeedButton::clicked, this, [this] { guarded([this] { CopyBtnClick(); }); });
    connect(ExitBtn, &SpeedButton::clicked, this, [this] { guarded([this] { ExitBtnClick(); }); });
    connect(SaveBtn, &SpeedButton::clicked, this, [this] { guarded([this] { SaveBtnClick(); }); });
    connect(SpeedButton1, &SpeedButton::clicked, this,
            [this] { guarded([this] { SpeedButton1Click(); }); });

    setFixedSize(scaleClient(DesignClientSize, scale));
    move(homeOn(windows));

    connect(&session_, &CaptureSession::frozen, this, [this] { CopyBtn->setEnabled(false); });
    connect(&session_, &CaptureSession::ended, this, [this] { CopyBtn->setEnabled(true); });
}

TForm1::~TForm1() = default;

void TForm1::ExitBtnClick() {
    // Also during a freeze: the button is the user's own word, where a close request then is
    // the window manager's close, meant for the frozen screen (see closeEvent). Not quit(): Qt
    // asks every window to close first and gives up the quit if one refuses, as the toolbar
    // does during a freeze.
    hide();
    QCoreApplication::exit(0);
}

void TForm1::CopyBtnClick() {
    session_.start();
}

void TForm1::SpeedButton1Click() {
    if (TForm2* preview = session_.preview())
        preview->swapBlackAndWhite();
}

void TForm1::SaveBtnClick() {
    if (!session_.preview())
        return;
    if (!SavePictureDialog1.Execute(this))
        return;
    // The capture may have ended while the dialog was open.
    TForm2* preview = session_.preview();
    if (!preview)
        return;
    preview->saveAsJpeg(SavePictureDialog1.FileName);
    session_.saved();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // While the overlay is up its letters do nothing, wherever the window manager left the
    // keyboard: a q typed over the frozen screen must not quit. The buttons still take clicks.
    if ((modifiers & (Qt::ControlModifier | Qt::MetaModifier)) ||
        session_.state() == CaptureSession::State::Frozen) {
        QWidget::keyPressEvent(event);
        return;
    }
    for (SpeedButton* button : {CopyBtn, SpeedButton1, SaveBtn, ExitBtn}) {
        if (event->key() == button->accelerator().unicode()) {
            if (button->isEnabled())
                emit button->clicked();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TForm1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        emit firstPainted();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // During a freeze the window manager's close command is aimed at the frozen screen, but
    // some window managers send it to the toolbar, the window they count focused (xmonad, dwm,
    // spectrwm): it cancels the capture, as it does where it reaches the overlay, rather than
    // end the program under the user's hands.
    if (session_.state() == CaptureSession::State::Frozen) {
        event->ignore();
        guarded([this] { session_.cancel(); });
        return;
    }
    // Otherwise the toolbar is the main window: closing it ends the program rather than hiding
    // it.
    event->accept();
    QCoreApplication::quit();
}

} // namespace morvane
