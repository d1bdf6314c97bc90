#include "app/tform1.h"

#include "app/windows.h"
#include "capture/tform3.h"
#include "widgets/guard.h"
#include "widgets/imagecontrol.h"
#include "core/layout.h"
#include "platform/screengrabber.h"
#include "widgets/speedbutton.h"
#include "platform/desktop.h"
#include "preview/savecommand.h"
#include "preview/swap.h"
#include "preview/tform2.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace morvane {

namespace {

const QPoint DesignPosition(700, 1);
const QSize DesignClientSize(222, 34);
// Long enough for any window manager that answers at all; without one it costs nothing.
constexpr int WithdrawLimitMs = 1000;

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

} // namespace

TForm1::TForm1(std::unique_ptr<ScreenGrabber> grabber, SavePictureDialog::Runner saveDialog)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      SavePictureDialog1(std::move(saveDialog)), grabber_(std::move(grabber)) {
    setWindowTitle(QStringLiteral("Morvane專用"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Inactive, QPalette::Window));
    setPalette(pal);
    setAutoFillBackground(true);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const LayoutScale scale = layoutScaleForDpi(screen ? screen->logicalDotsPerInch() : DesignDpi);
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
    // The frame's top-left goes to the design position on every screen, even one too narrow.
    move(DesignPosition);
}

TForm1::~TForm1() = default;

void TForm1::ExitBtnClick() {
    Form1->close();
}

void TForm1::CopyBtnClick() {
    Form1->setVisible(false);
    // A busy window manager can take longer than the overlay's short wait to take the toolbar's
    // frame off the screen, which would freeze the toolbar into the picture.
    waitUntilWithdrawn(Form1, WithdrawLimitMs);
    TForm2* preview = createForm(Form2);
    preview->setFrameMarginsHint(QMargins(geometry().left() - frameGeometry().left(),
                                          geometry().top() - frameGeometry().top(),
                                          frameGeometry().right() - geometry().right(),
                                          frameGeometry().bottom() - geometry().bottom()));
    connect(preview, &TForm2::closing, this, &TForm1::previewClosing);
    TForm3* overlay = createForm(Form3, preview, *grabber_);
    connect(overlay, &TForm3::grabbed, this, &TForm1::overlayGrabbed);
    connect(overlay, &TForm3::closing, this, &TForm1::overlayClosing);
    overlay->show();
}

void TForm1::overlayGrabbed() {
    Form1->setVisible(true);
    Form1->CopyBtn->setEnabled(false);
}

void TForm1::overlayClosing() {
    Form1->setVisible(true);
    Form1->raise();
    Form1->activateWindow();
    // A capture whose preview has already gone has nothing left that would enable "&C".
    if (!Form2)
        Form1->CopyBtn->setEnabled(true);
}

void TForm1::previewClosing() {
    Form1->CopyBtn->setEnabled(true);
}

void TForm1::SpeedButton1Click() {
    if (!Form2)
        return;
    ImageControl* image = Form2->Image1;
    swapBlackWhite(image->canvas(), image->size());
    image->changed();
}

void TForm1::SaveBtnClick() {
    if (!Form2)
        return;
    if (!SavePictureDialog1.Execute(this))
        return;
    // The preview may have gone while the dialog was open.
    if (!Form2)
        return;
    savePictureAsJpeg(*Form2->Image1, SavePictureDialog1.FileName);
    // While a capture's overlay is up its preview stays: closing it would enable "&C" and let a
    // second capture start over the first.
    if (!Form3 || !Form3->isVisible())
        Form2->close();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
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

void TForm1::closeEvent(QCloseEvent* event) {
    // The toolbar is the main window: closing it ends the program rather than hiding it.
    event->accept();
    QCoreApplication::quit();
}

} // namespace morvane
