#include "widget/savefixture.h"
#include "widget/widgettest.h"

#include "app/tform1.h"
#include "app/windows.h"
#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "widgets/imagecontrol.h"
#include "platform/screengrabber.h"
#include "widgets/speedbutton.h"
#include "preview/jpegencoder.h"
#include "preview/swap.h"
#include "preview/tform2.h"

#include <QDir>
#include <QScreen>
#include <QTemporaryDir>

using namespace morvane;
using savefixture::capture;
using savefixture::contents;
using savefixture::jpegOf;
using savefixture::screenPattern;

class SaveTest : public QObject {
    Q_OBJECT

    std::optional<QString> answer; // what the dialog returns; nothing is a cancel
    QStringList offered;           // the path each run of the dialog opened with
    std::unique_ptr<QTemporaryDir> folder;

    QString pathOf(const QString& name) const { return folder->filePath(name); }

    QStringList folderEntries() const {
        return QDir(folder->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void init() {
        folder = std::make_unique<QTemporaryDir>();
        answer.reset();
        offered.clear();
        widgettest::reportedErrors().clear();
        createForm(Form1, std::make_unique<PictureScreen>(screenPattern()),
                   [this](QWidget*, const QString& previous) {
                       offered.append(previous);
                       return answer;
                   });
        Form1->show();
    }

    void cleanup() {
        destroyWindows();
        widgettest::settle();
    }

    void aSaveWritesThePreviewAndClosesIt() {
        capture({10, 20}, {110, 70});
        const QImage picture = Form2->Image1->picture();
        answer = pathOf("shot.jpg");
        QTest::keyClick(Form1.data(), Qt::Key_S);
        widgettest::settle();

        QVERIFY(widgettest::reportedErrors().isEmpty());
        QCOMPARE(contents(pathOf("shot.jpg")), jpegOf(picture));
        QCOMPARE(folderEntries(), QStringList{"shot.jpg"}); // no temporary left behind
        QVERIFY(!Form2);
        QVERIFY(Form1->CopyBtn->isEnabled());

        capture({0, 0}, {5, 5});
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(offered, (QStringList{QString(), pathOf("shot.jpg")}));
    }

    void aCancelTouchesNothing() {
        capture({10, 20}, {110, 70});
        const QImage picture = Form2->Image1->picture();
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QVERIFY(folderEntries().isEmpty());
        QVERIFY(Form2 && Form2->isVisible());
        QCOMPARE(Form2->Image1->picture(), picture);
        QVERIFY(!Form1->CopyBtn->isEnabled());
    }

    void anExistingFileIsReplaced() {
        QFile old(pathOf("old.jpg"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
        old.close();
        capture({10, 20}, {40, 30});
        const QImage picture = Form2->Image1->picture();
        answer = pathOf("old.jpg");
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(contents(pathOf("old.jpg")), jpegOf(picture));
    }

    void theSwappedPictureIsSaved() {
        capture({10, 20}, {110, 70});
        QTest::keyClick(Form1.data(), Qt::Key_M);
        QImage swapped = screenPattern().copy(10, 20, 100, 50);
        swapBlackWhite(swapped, swapped.size());
        QCOMPARE(Form2->Image1->picture(), swapped);
        answer = pathOf("swapped.jpg");
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(contents(pathOf("swapped.jpg")), jpegOf(swapped));
    }

    void aFailedSaveKeepsThePreviewAndThePath() {
        capture({10, 20}, {110, 70});
        const QString path = pathOf("missing/shot.jpg");
        answer = path;
        QTest::keyClick(Form1.data(), Qt::Key_S);
        widgettest::settle();

        QCOMPARE(
            widgettest::reportedErrors(),
            QStringList{
                QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(path)});
        QVERIFY(Form2 && Form2->isVisible());
        QVERIFY(Form2->Image1->hasPicture());
        QVERIFY(!Form1->CopyBtn->isEnabled());
        QVERIFY(folderEntries().isEmpty());

        answer.reset();
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(offered.last(), path);
    }

    void aSaveWhileTheOverlayIsUpKeepsItsPreview() {
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QTest::keyClick(Form1.data(), Qt::Key_M); // a black picture of the laid-out size
        const QImage picture = Form2->Image1->picture();
        answer = pathOf("early.jpg");
        QTest::keyClick(Form1.data(), Qt::Key_S);
        widgettest::settle();

        QVERIFY(widgettest::reportedErrors().isEmpty());
        QCOMPARE(contents(pathOf("early.jpg")), jpegOf(picture));
        QVERIFY(Form2);
        QVERIFY(Form3 && Form3->isVisible());
        QVERIFY(!Form1->CopyBtn->isEnabled());

        QWidget* image = Form3->Image1; // the capture goes on as usual
        QTest::mousePress(image, Qt::LeftButton, {}, QPoint(10, 20));
        QTest::mouseMove(image, QPoint(110, 70));
        QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(110, 70));
        QVERIFY(Form2->isVisible());
    }
};

MORVANE_WIDGET_TEST_MAIN(SaveTest)
#include "save_test.moc"
