#include "preview/tform2.h"

#include "core/blockcopy.h"
#include "core/layout.h"
#include "platform/windows/ewmhhints.h"
#include "platform/windows/monitors.h"
#include "preview/clipboardpicture.h"
#include "preview/savecommand.h"
#include "preview/swap.h"
#include "widgets/application.h"
#include "widgets/imagecontrol.h"
#include "widgets/keptwindow.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QShowEvent>
#include <QWindow>

namespace morvane {

namespace {
const QSize DesignClientSize(682, 490);
const QRect DesignImageGeometry(0, 0, 682, 487);
} // namespace

TForm2::TForm2(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Image1(new ImageControl(this)) {
    // The toolbar, not the preview, is active once a capture has ended.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    Image1->setBackground(pal.color(QPalette::Button));

    reset();
    keepOffTaskbar(this);
}

void TForm2::reset() {
    hide();
    Image1->clearPicture();
    const LayoutScale scale = primaryLayoutScale();
    Image1->setGeometry(scaleControl(DesignImageGeometry, scale));
    setClientSize(scaleClient(DesignClientSize, scale));
    setWindowTitle(QStringLiteral("Form2"));
    shownBefore_ = false;
}

void TForm2::setClientSize(const QSize& size) {
    setFixedSize(size);
}

void TForm2::showBlock(const QImage& frozen, QPoint origin, QSize size) {
    setWindowState(Qt::WindowNoState);
    Image1->resize(size);
    copyBlock(frozen, Image1->canvas(), origin, size);
    Image1->changed();
    setClientSize(Image1->pictureSize());
    show();
}

void TForm2::swapBlackAndWhite() {
    swapBlackWhite(Image1->canvas(), Image1->size());
    Image1->changed();
}

void TForm2::saveAsJpeg(const QString& path) const {
    savePictureAsJpeg(*Image1, path);
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    guarded([this] { FormShow(); });
    // Some window managers give every new window the focus, also one shown without activation:
    // the window appears not taking the focus at all, and takes it once it is on the screen.
    if (QWindow* window = windowHandle()) {
        window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
        window->installEventFilter(this);
    }
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    QWindow* window = windowHandle();
    if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
        window->removeEventFilter(this);
        window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::FormShow() {
    const QSize picture = Image1->pictureSize();
    setWindowTitle(QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height()));
    if (shownBefore_)
        return;
    shownBefore_ = true;
    const QRect monitor = primaryMonitor();
    if (monitor.isEmpty())
        return;
    const QSize outer = size().grownBy(frameMarginsHint_);
    const QPoint frameTopLeft = monitor.topLeft() + centredTopLeft(monitor.size(), outer);
    // Placed by its client area: where Qt puts a frame depends on whether it knows the frame yet,
    // and it does not before the window manager has framed the window once.
    setGeometry(
        QRect(frameTopLeft + QPoint(frameMarginsHint_.left(), frameMarginsHint_.top()), size()));
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        guarded([this] { copyPicture(); });
        return;
    }
    // Some window managers (sway) give the preview the keyboard as it appears, where others
    // leave it with the toolbar: M and S typed right after a selection work either way. Only
    // the letters that act on this picture go on; Q here would throw the picture away.
    if (event->key() == Qt::Key_M || event->key() == Qt::Key_S) {
        emit keyNotTaken(event);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm2::copyPicture() {
    if (!Image1->hasPicture())
        return;
    QGuiApplication::clipboard()->setMimeData(new ClipboardPicture(Image1->picture()),
                                              QClipboard::Clipboard);
}

void TForm2::closeEvent(QCloseEvent* event) {
    guarded([this] { FormClose(); });
    hideRatherThanClose(*this, *event);
}

void TForm2::destroyedFromOutside() {
    // Another program destroyed the window: that ends the capture as a close does, and the
    // next capture shows a new window.
    close();
    destroy();
    keepOffTaskbar(this);
}

void TForm2::FormClose() {
    Image1->clearPicture();
    emit closing();
}

} // namespace morvane
