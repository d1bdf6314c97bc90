#pragma once

#include <QMargins>
#include <QWidget>

namespace morvane {

class ImageControl;

// The preview window: shows a captured region at its natural size, titled "W x H". It is made
// hidden and empty for each capture; closing it empties its picture and destroys it.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    ImageControl* Image1;

    void setClientSize(const QSize& size);
    // The window manager's frame around a window, which the centring counts in but Qt learns of
    // only after the window is on the screen.
    void setFrameMarginsHint(const QMargins& margins) { frameMarginsHint_ = margins; }

signals:
    // The window is closing; its picture is already empty.
    void closing();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void FormClose();

    QMargins frameMarginsHint_;
    bool shownBefore_ = false;
};

} // namespace morvane
