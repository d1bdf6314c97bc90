/*
 * Draws a flat-state push button and turns mouse events into clicked(). The mouse handlers share
 * two flags: pressed_ says a left press is in progress, down_ whether the button is drawn sunken.
 * A click needs a press on the enabled button and a release inside it; paintEvent reads only down_
 * and the enabled state.
 */
#include "widgets/speedbutton.h"

#include "widgets/glyphlook.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace morvane {

namespace {
constexpr int GlyphSpacing = 4;
}

SpeedButton::SpeedButton(const QString& caption, const QImage& glyph, QWidget* parent)
    : QWidget(parent), caption_(caption), glyph_(keyedGlyph(glyph)),
      disabledGlyph_(
          etchedGlyph(glyph, palette().color(QPalette::Light), palette().color(QPalette::Dark))) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QChar SpeedButton::accelerator() const {
    const int amp = caption_.indexOf(QLatin1Char('&'));
    // "&Save" gives 'S'; a caption without an ampersand, or with its first one at the very end,
    // gives a null character.
    if (amp < 0 || amp + 1 >= caption_.size())
        return QChar();
    return caption_.at(amp + 1).toUpper();
}

void SpeedButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    pressed_ = true;
    down_ = true;
    update();
}

void SpeedButton::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const bool over = rect().contains(event->position().toPoint());
    // Repaints only when the pointer crosses the edge; dragging out raises the button, dragging
    // back in sinks it again.
    if (over != down_) {
        down_ = over;
        update();
    }
}

void SpeedButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    const bool over = rect().contains(event->position().toPoint());
    // The state is reset before clicked() goes out, so a slot that runs its own event loop finds
    // the button already raised.
    pressed_ = false;
    down_ = false;
    update();
    if (over && isEnabled())
        emit clicked();
}

void SpeedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A change in mid-press drops the press, so the release that follows emits nothing, even
        // if the button is enabled again by then.
        pressed_ = false;
        down_ = false;
        update();
    }
    QWidget::changeEvent(event);
}

void SpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    // The frame and face look the same whether the button is enabled or not: only the glyph and
    // the caption show that it is disabled.
    QPalette framePalette = pal;
    framePalette.setCurrentColorGroup(QPalette::Active);
    const QBrush face = framePalette.brush(QPalette::Button);
    qDrawWinButton(&painter, rect(), framePalette, down_, &face);

    QString text = caption_;
    text.remove(QLatin1Char('&'));
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text);
    // For a 16-pixel glyph and a 40-pixel text the total is 60: in a button 100 wide the glyph
    // starts at 20 and the text at 40, each one further when down.
    const int total = glyph_.width() + (text.isEmpty() ? 0 : GlyphSpacing + textWidth);
    const int shift = down_ ? 1 : 0;
    const int glyphX = (width() - total) / 2 + shift;
    const int glyphY = (height() - glyph_.height()) / 2 + shift;
    const QRect textRect(glyphX + glyph_.width() + GlyphSpacing, shift, textWidth, height());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;

    if (isEnabled()) {
        painter.drawImage(glyphX, glyphY, glyph_);
        painter.setPen(pal.color(QPalette::Active, QPalette::ButtonText));
        painter.drawText(textRect, flags, caption_);
    } else {
        painter.drawImage(glyphX, glyphY, disabledGlyph_);
        painter.setPen(pal.color(QPalette::Light));
        // Light goes first, one pixel down and right, then dark over it at the text's own place,
        // matching the etched glyph.
        painter.drawText(textRect.translated(1, 1), flags, caption_);
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawText(textRect, flags, caption_);
    }
}

} // namespace morvane
