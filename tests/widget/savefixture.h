#pragma once

#include "widget/widgettest.h"

#include "common/folder.h"

#include "app/tform1.h"
#include "app/windows.h"
#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "common/picturesource.h"
#include "platform/windows/x11windowsystem.h"
#include "preview/jpegencoder.h"
#include "preview/tform2.h"
#include "widgets/imagecontrol.h"
#include "widgets/speedbutton.h"

#include <QFile>
#include <QImage>
#include <QTest>

// What the save tests share: the toolbar over the synthetic screen with a stand-in for the save
// dialog, a folder of the test's own, and the bytes a save must write.
namespace savefixture {

// The program as main() puts it together: the window system (the X11 one, which on the offscreen
// platform is a desktop without a window manager) and the toolbar over it, shown; Form1 names the
// toolbar. `dialog` answers in place of the save dialog; the screen is the test picture unless
// `source` says otherwise.
class Program {
public:
    explicit Program(morvane::SavePictureDialog::Runner dialog,
                     std::unique_ptr<morvane::ScreenSource> source =
                         std::make_unique<morvane::PictureSource>(widgettest::screenPattern()))
        : toolbar_(
              std::make_unique<morvane::TForm1>(windows_, std::move(source), std::move(dialog))) {
        Form1 = toolbar_.get();
        toolbar_->show();
    }

private:
    morvane::X11WindowSystem windows_;
    std::unique_ptr<morvane::TForm1> toolbar_;
};

inline std::unique_ptr<Program> makeToolbar(morvane::SavePictureDialog::Runner dialog) {
    return std::make_unique<Program>(std::move(dialog));
}

// C on the toolbar, then a left drag on the overlay from one point to the other.
inline void capture(QPoint from, QPoint to) {
    QTest::keyClick(Form1.data(), Qt::Key_C);
    QWidget* image = Form3->Image1;
    QTest::mousePress(image, Qt::LeftButton, {}, from);
    QTest::mouseMove(image, to);
    QTest::mouseRelease(image, Qt::LeftButton, {}, to);
    widgettest::settle();
}

// The preview of the capture under way; null when there is none.
inline morvane::TForm2* livePreview() {
    return Form1->session().preview();
}

inline QByteArray jpegOf(const QImage& picture) {
    const std::vector<unsigned char> bytes = morvane::encodeJpeg(
        picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

inline QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A path in the test's folder, as the dialog would give it.
inline QString pathIn(const testfolder::TemporaryFolder& folder, const QString& name) {
    return QFile::decodeName(folder.path().c_str()) + '/' + name;
}

} // namespace savefixture
