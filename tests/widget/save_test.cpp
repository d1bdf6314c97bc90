#include "widget/savefixture.h"
#include "widget/widgettest.h"

#include "preview/swap.h"

using namespace morvane;
using savefixture::capture;
using savefixture::contents;
using savefixture::jpegOf;
using savefixture::livePreview;
using testfolder::snapshot;
using testfolder::TemporaryFolder;
using widgettest::screenPattern;

// The save as the toolbar runs it: what it saves, when the preview stays, what the dialog offers.
// Where the file goes and how a failed write ends are the fault tests' table.
class SaveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<savefixture::Program> program;

    std::optional<QString> answer; // what the dialog returns; nothing is a cancel
    QStringList offered;           // the path each run of the dialog opened with
    std::unique_ptr<TemporaryFolder> folder;

    QString pathOf(const QString& name) const { return savefixture::pathIn(*folder, name); }

private slots:
    void init() {
        folder = std::make_unique<TemporaryFolder>();
        answer.reset();
        offered.clear();
        widgettest::reportedErrors().clear();
        program = savefixture::makeToolbar([this](QWidget*, const QString& previous) {
            offered.append(previous);
            return answer;
        });
    }

    void cleanup() {
        program.reset();
        widgettest::settle();
        folder.reset();
    }

    void aCancelTouchesNothing() {
        capture({10, 20}, {110, 70});
        const QImage picture = Form2->Image1->picture();
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QVERIFY(snapshot(folder->path()).empty());
        QVERIFY(livePreview() && Form2->isVisible());
        QCOMPARE(Form2->Image1->picture(), picture);
        QVERIFY(!Form1->CopyBtn->isEnabled());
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

    void theDialogOffersTheLastPathAccepted() {
        // Also when the save that followed failed, so that the user can mend the name.
        const QString missing = pathOf("missing/shot.jpg");
        capture({10, 20}, {110, 70});
        answer = missing;
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(widgettest::reportedErrors().size(), 1);
        answer = pathOf("shot.jpg");
        QTest::keyClick(Form1.data(), Qt::Key_S);
        capture({0, 0}, {5, 5});
        answer.reset();
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(offered, (QStringList{QString(), missing, pathOf("shot.jpg")}));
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
        QVERIFY(livePreview());
        QVERIFY(Form3->isVisible());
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
