#include "widget/savefixture.h"
#include "widget/widgettest.h"

#include "common/folder.h"
#include "common/testmount.h"

#include <QDir>

#include <filesystem>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;
using savefixture::capture;
using savefixture::contents;
using savefixture::jpegOf;
using savefixture::livePreview;
using testfolder::fileDescription;
using testfolder::Snapshot;
using testfolder::snapshot;
using testfolder::TemporaryFolder;
using testmount::Mount;

namespace {

// The place the user picks in the dialog. The file system's own cases (read-only mounts, links,
// long names, folders in the way) are atomicfile_test's: these rows prove the user's side.
enum class Place {
    NewFile,
    MissingFolder,
    FullDisk,
};

void writeFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A path as the system calls take it.
std::filesystem::path localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

Q_DECLARE_METATYPE(Place)

class FaultTest : public QObject {
    Q_OBJECT

    std::unique_ptr<savefixture::Program> program;

    std::unique_ptr<TemporaryFolder> folder;
    std::vector<std::unique_ptr<Mount>> mounts; // undone before the folder goes
    std::optional<QString> answer;              // what the dialog returns
    Snapshot atDialogClose;                     // the folder as the dialog closed
    int dialogRuns = 0;

    QString pathOf(const QString& name) const { return savefixture::pathIn(*folder, name); }
    QString folderPath() const { return QFile::decodeName(folder->path().c_str()); }

    // The situation of one row: the path the user picks, and where a successful save's bytes
    // go (relative to the folder) with the mode they get. Empty when it cannot be made here.
    struct Situation {
        QString answer;
        QString landsIn;
        mode_t mode = 0;
        QString skipReason;
    };

    bool mount(std::unique_ptr<Mount> mount, Situation& situation) {
        if (!mount) {
            situation.skipReason = ::geteuid() == 0 ? QStringLiteral("mount is not permitted here")
                                                    : QStringLiteral("mounting needs root");
            return false;
        }
        mounts.push_back(std::move(mount));
        return true;
    }

    Situation prepare(Place place) {
        Situation s;
        switch (place) {
        case Place::NewFile:
            s.answer = pathOf("shot.jpg");
            break;
        case Place::MissingFolder:
            s.answer = pathOf("missing/Straße Übersicht 截图.jpg");
            break;
        case Place::FullDisk: {
            QDir(folderPath()).mkdir("full");
            if (!mount(Mount::tmpfs(localPath(pathOf("full")), "size=64k"), s))
                break;
            writeFile(pathOf("full/old.jpg"), QByteArray(3000, 'o'), 0644);
            QFile filler(pathOf("full/filler"));
            if (filler.open(QIODevice::WriteOnly))
                while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
                }
            s.answer = pathOf("full/old.jpg");
            break;
        }
        }
        s.landsIn = QDir(folderPath()).relativeFilePath(s.answer);
        s.mode = 0666 & ~currentUmask();
        return s;
    }

private slots:
    void init() {
        folder = std::make_unique<TemporaryFolder>();
        answer.reset();
        atDialogClose.clear();
        dialogRuns = 0;
        widgettest::reportedErrors().clear();
        program = savefixture::makeToolbar([this](QWidget*, const QString&) {
            atDialogClose = snapshot(folder->path());
            ++dialogRuns;
            return answer;
        });
    }

    void cleanup() {
        program.reset();
        widgettest::settle();
        while (!mounts.empty())
            mounts.pop_back();
        folder.reset();
    }

    void aSaveSucceedsOrSaysWhyAndKeepsThePreview_data() {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QString>("error"); // %1: the path; empty when the save succeeds

        QTest::newRow("a new file gets the picture") << Place::NewFile << QString();
        QTest::newRow("a folder that does not exist; the message keeps a non-ASCII name whole")
            << Place::MissingFolder
            << QStringLiteral("Cannot create file \"%1\". No such file or directory");
        QTest::newRow("a full disk keeps the old file")
            << Place::FullDisk
            << QStringLiteral("Cannot write file \"%1\". No space left on device");
    }

    void aSaveSucceedsOrSaysWhyAndKeepsThePreview() {
        QFETCH(Place, place);
        QFETCH(QString, error);
        const Situation situation = prepare(place);
        if (!situation.skipReason.isEmpty())
            QSKIP(qPrintable(situation.skipReason));

        capture({10, 20}, {210, 170});
        QVERIFY(livePreview() && Form2->isVisible());
        const QImage picture = Form2->Image1->picture();
        const QSize windowSize = Form2->size();
        const QByteArray jpeg = jpegOf(picture);
        answer = situation.answer;
        QTest::keyClick(Form1.data(), Qt::Key_S);
        widgettest::settle();
        QCOMPARE(dialogRuns, 1);

        if (error.isEmpty()) {
            QCOMPARE(widgettest::reportedErrors(), QStringList());
            QVERIFY(!livePreview()); // a saved preview closes
            QVERIFY(!Form2->isVisible());
            QVERIFY(Form1->CopyBtn->isEnabled());
            // The picture's bytes went to the one file, and nothing else changed: no temporary
            // file is left behind.
            Snapshot expected = atDialogClose;
            expected[situation.landsIn.toStdString()] =
                fileDescription(situation.mode, ::geteuid(), ::getegid(), jpeg.toStdString());
            QCOMPARE(snapshot(folder->path()), expected);
            return;
        }

        // The one error reaches the handler without the box's full stop.
        QCOMPARE(widgettest::reportedErrors(), QStringList{error.arg(situation.answer)});
        QVERIFY(livePreview() && Form2->isVisible());
        QCOMPARE(Form2->Image1->picture(), picture);
        QCOMPARE(Form2->size(), windowSize);
        QVERIFY(!Form1->CopyBtn->isEnabled());
        QCOMPARE(snapshot(folder->path()), atDialogClose);

        // The same picture then goes to a good place.
        widgettest::reportedErrors().clear();
        answer = pathOf("good.jpg");
        QTest::keyClick(Form1.data(), Qt::Key_S);
        widgettest::settle();
        QCOMPARE(widgettest::reportedErrors(), QStringList());
        QCOMPARE(contents(pathOf("good.jpg")), jpeg);
        QVERIFY(!livePreview());
        QVERIFY(Form1->CopyBtn->isEnabled());
    }
};

MORVANE_WIDGET_TEST_MAIN(FaultTest)
#include "fault_test.moc"
