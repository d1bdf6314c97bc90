// Several monitors, as the offscreen platform's configuration file lays them out (ctest runs this
// once for each layout in widget/screens): the freeze covers the whole desktop, a block on any
// monitor or across a seam comes out exact, and the toolbar and the preview are placed on the
// primary monitor, wherever it lies.
#include "widget/savefixture.h"
#include "widget/widgettest.h"

using namespace morvane;
using widgettest::desktopRect;
using widgettest::screenPattern;

class MonitorsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<savefixture::Program> program;

    static QRect primary() { return QGuiApplication::primaryScreen()->geometry(); }

private slots:
    void initTestCase() { QVERIFY2(QGuiApplication::screens().size() > 1, "needs a layout"); }

    void init() {
        program = savefixture::makeToolbar([](QWidget*, const QString&) { return std::nullopt; });
        widgettest::reportedErrors().clear();
    }

    void cleanup() {
        program.reset();
        widgettest::settle();
        QVERIFY(widgettest::reportedErrors().isEmpty());
    }

    void theToolbarSitsAtThePrimaryMonitorsCorner() {
        QCOMPARE(Form1->frameGeometry().topLeft(), primary().topLeft() + QPoint(700, 1));
    }

    void theFreezeCoversEveryMonitor() {
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QCOMPARE(Form3->geometry(), desktopRect());
        QCOMPARE(Form3->Image1->picture(), screenPattern());
    }

    void aBlockOnEachMonitorAndAcrossEachSeamIsExact() {
        QList<QRect> blocks;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect monitor = screen->geometry();
            blocks << QRect(monitor.topLeft() + QPoint(5, 7), QSize(100, 60));
            blocks << QRect(monitor.bottomRight() - QPoint(120, 80), QSize(120, 80)); // its corner
            if (monitor.left() > 0)
                blocks << QRect(monitor.left() - 50, 100, 100, 40); // across the seam
        }
        for (const QRect& block : blocks) {
            savefixture::capture(block.topLeft(), block.bottomRight() + QPoint(1, 1));
            QCOMPARE(Form2->Image1->picture(), screenPattern().copy(block));
            QCOMPARE(Form2->windowTitle(),
                     QStringLiteral("%1 x %2").arg(block.width()).arg(block.height()));
            // Centred on the primary monitor.
            const QSize outer = Form2->frameGeometry().size();
            QCOMPARE(Form2->frameGeometry().topLeft(),
                     primary().topLeft() + QPoint((primary().width() - outer.width()) / 2,
                                                  (primary().height() - outer.height()) / 2));
            Form2->close();
            widgettest::settle();
        }
    }
};

MORVANE_WIDGET_TEST_MAIN(MonitorsTest)
#include "monitors_test.moc"
