#pragma once

#include "app/capturesession.h"
#include "widgets/filedialog.h"

#include <QWidget>
#include <memory>

namespace morvane {

class SpeedButton;
class WindowSystem;

// TForm1, the toolbar: a small stay-on-top window with the four commands. Closing it ends the
// program.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // windows: the desktop the program's windows are placed on; source: where captures read the
    // screen; presenter: how the overlay shows it, or null.
    TForm1(WindowSystem& windows, std::unique_ptr<ScreenSource> source,
           SavePictureDialog::Runner saveDialog = askJpegSavePath,
           std::unique_ptr<FramePresenter> presenter = nullptr);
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

    CaptureSession& session() { return session_; }

signals:
    // The toolbar has been painted for the first time: what start-up put off can run now.
    void firstPainted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CaptureSession session_;
    bool painted_ = false;
};

} // namespace morvane
