#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace morvane {

// A classic push button with a glyph left of its caption. It never takes the keyboard focus; a
// left click runs it when released over the button, the other mouse buttons do nothing. The
// caption's "&" marks the accelerator letter, which is drawn underlined; the window that owns the
// button dispatches the letter.
class SpeedButton : public QWidget {
    Q_OBJECT
public:
    SpeedButton(const QString& caption, const QImage& glyph, QWidget* parent = nullptr);

    // The letter after the "&", upper case; 0 when there is none.
    QChar accelerator() const;
    bool isDown() const { return down_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString caption_;
    QImage glyph_;
    QImage disabledGlyph_;
    bool pressed_ = false; // the left button went down on this button and is still held
    bool down_ = false;    // drawn sunken
};

} // namespace morvane
