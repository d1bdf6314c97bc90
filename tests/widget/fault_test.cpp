#include "widget/savefixture.h"
#include "widget/widgettest.h"

#include "common/folder.h"
#include "common/testmount.h"

#include <QDir>

#include <filesystem>
#include <functional>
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

// How the place the user picks in the dialog is broken, or made awkward.
enum class Place {
    NewFile,
    ExistingFile,
    MissingFolder,
    ReadOnlyMountOldFile,
    ReadOnlyMountNewFile,
    ReadOnlyMountNonAsciiName,
    Folder,
    FolderGoneWhileDialogOpen,
    NonAsciiNameWithSpaces,
    Name255Bytes,
    Name255BytesOfTwoByteLetters,
    Name256Bytes,
    Name256BytesOfTwoByteLetters,
    SymbolicLink,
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

    std::unique_ptr<TemporaryFolder> folder;
    std::vector<std::unique_ptr<Mount>> mounts; // undone before the folder goes
    std::optional<QString> answer;              // what the dialog returns
    std::function<void()> whileDialogOpen;      // what happens to the disk meanwhile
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
        const mode_t newFileMode = 0666 & ~currentUmask();
        const QByteArray old(3000, 'o');
        const QString twoByteLetters = QString(125, QChar(0x00E4)) + ".jpg"; // 254 bytes
        Situation s;
        switch (place) {
        case Place::NewFile:
            s.answer = pathOf("shot.jpg");
            break;
        case Place::ExistingFile:
            writeFile(pathOf("old.jpg"), QByteArray(100000, 'x'), 0644);
            s.answer = pathOf("old.jpg");
            break;
        case Place::MissingFolder:
            s.answer = pathOf("missing/shot.jpg");
            break;
        case Place::ReadOnlyMountOldFile:
        case Place::ReadOnlyMountNewFile:
        case Place::ReadOnlyMountNonAsciiName:
            QDir(folderPath()).mkdir("ro");
            writeFile(pathOf("ro/old.jpg"), old, 0644);
            mount(Mount::bind(localPath(pathOf("ro")), localPath(pathOf("ro")), true), s);
            s.answer =
                pathOf(place == Place::ReadOnlyMountOldFile   ? "ro/old.jpg"
                       : place == Place::ReadOnlyMountNewFile ? "ro/new.jpg"
                                                              : "ro/Straße Übersicht 截图.jpg");
            break;
        case Place::Folder:
            QDir(folderPath()).mkpath("shot.jpg/inside");
            s.answer = pathOf("shot.jpg");
            break;
        case Place::FolderGoneWhileDialogOpen:
            QDir(folderPath()).mkdir("gone");
            s.answer = pathOf("gone/shot.jpg");
            whileDialogOpen = [this] { QDir(pathOf("gone")).removeRecursively(); };
            break;
        case Place::NonAsciiNameWithSpaces:
            s.answer = pathOf("Straße Übersicht 截图 2.jpg");
            break;
        case Place::Name255Bytes:
            s.answer = pathOf(QString(251, 'n') + ".jpg");
            break;
        case Place::Name255BytesOfTwoByteLetters:
            s.answer = pathOf(QStringLiteral("n") + twoByteLetters);
            break;
        case Place::Name256Bytes:
            s.answer = pathOf(QString(252, 'n') + ".jpg");
            break;
        case Place::Name256BytesOfTwoByteLetters:
            s.answer = pathOf("nn" + twoByteLetters);
            break;
        case Place::SymbolicLink:
            QDir(folderPath()).mkdir("pictures");
            writeFile(pathOf("pictures/real.jpg"), old, 0640);
            QFile::link("pictures/real.jpg", pathOf("link.jpg"));
            s.answer = pathOf("link.jpg");
            s.landsIn = "pictures/real.jpg";
            s.mode = 0640;
            return s;
        case Place::FullDisk: {
            QDir(folderPath()).mkdir("full");
            if (!mount(Mount::tmpfs(localPath(pathOf("full")), "size=64k"), s))
                break;
            writeFile(pathOf("full/old.jpg"), old, 0644);
            QFile filler(pathOf("full/filler"));
            if (filler.open(QIODevice::WriteOnly))
                while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
                }
            s.answer = pathOf("full/old.jpg");
            break;
        }
        }
        s.landsIn = QDir(folderPath()).relativeFilePath(s.answer);
        s.mode = newFileMode;
        return s;
    }

private slots:
    void init() {
        folder = std::make_unique<TemporaryFolder>();
        answer.reset();
        whileDialogOpen = nullptr;
        atDialogClose.clear();
        dialogRuns = 0;
        widgettest::reportedErrors().clear();
        savefixture::makeToolbar([this](QWidget*, const QString&) {
            if (whileDialogOpen)
                whileDialogOpen();
            atDialogClose = snapshot(folder->path());
            ++dialogRuns;
            return answer;
        });
    }

    void cleanup() {
        destroyWindows();
        widgettest::settle();
        while (!mounts.empty())
            mounts.pop_back();
        folder.reset();
    }

    void aSaveToAnAwkwardPlace_data() {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QString>("error"); // %1: the path; empty when the save succeeds

        const QString create = QStringLiteral("Cannot create file \"%1\". ");
        const QString write = QStringLiteral("Cannot write file \"%1\". ");
        QTest::newRow("a new file gets the picture") << Place::NewFile << QString();
        QTest::newRow("an existing file is replaced without a question")
            << Place::ExistingFile << QString();
        QTest::newRow("a folder that does not exist")
            << Place::MissingFolder << create + "No such file or directory";
        QTest::newRow("a file on a read-only mount stays as it was")
            << Place::ReadOnlyMountOldFile << create + "Read-only file system";
        QTest::newRow("a new file on a read-only mount")
            << Place::ReadOnlyMountNewFile << create + "Read-only file system";
        QTest::newRow("the message keeps a non-ASCII name whole")
            << Place::ReadOnlyMountNonAsciiName << create + "Read-only file system";
        QTest::newRow("a folder is not replaced by the picture")
            << Place::Folder << create + "Is a directory";
        QTest::newRow("the folder is removed while the dialog is open")
            << Place::FolderGoneWhileDialogOpen << create + "No such file or directory";
        QTest::newRow("a non-ASCII name with spaces is saved under that name")
            << Place::NonAsciiNameWithSpaces << QString();
        QTest::newRow("a name of 255 bytes, the longest there is, is saved")
            << Place::Name255Bytes << QString();
        QTest::newRow("the longest name counts bytes, not letters")
            << Place::Name255BytesOfTwoByteLetters << QString();
        QTest::newRow("a name of 256 bytes is too long")
            << Place::Name256Bytes << create + "File name too long";
        QTest::newRow("256 bytes in two-byte letters are too long")
            << Place::Name256BytesOfTwoByteLetters << create + "File name too long";
        QTest::newRow("a symbolic link stays and its file gets the picture")
            << Place::SymbolicLink << QString();
        QTest::newRow("a full disk keeps the old file")
            << Place::FullDisk << write + "No space left on device";
    }

    void aSaveToAnAwkwardPlace() {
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
        whileDialogOpen = nullptr;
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
