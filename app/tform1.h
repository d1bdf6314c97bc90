#pragma once

#include "platform/filedialog.h"

#include <QWidget>
#include <memory>

namespace morvane {

class ScreenGrabber;
class SpeedButton;

// The toolbar: a small stay-on-top window with the four commands. Closing it ends the program.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(std::unique_ptr<ScreenGrabber> grabber,
                    SavePictureDialog::Runner saveDialog = askJpegSavePath);
    ~TForm1() override;

    SavePictureDialog SavePictureDialog1;
    SpeedButton* SaveBtn;
    SpeedButton* ExitBtn;
    SpeedButton* CopyBtn;
    SpeedButton* SpeedButton1;

    void ExitBtnClick();
    void SaveBtnClick();
    void CopyBtnClick();
    void SpeedButton1Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void overlayGrabbed();
    void overlayClosing();
    void previewClosing();

    std::unique_ptr<ScreenGrabber> grabber_;
};

} // namespace morvane
