// The save dialog lists a folder from names and types alone: it opens none of the files in it,
// so that a FIFO, or a file whose reading blocks (as /proc/kmsg does), cannot hang the program.
#include "common/folder.h"

#include "widgets/filedialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;
using testfolder::TemporaryFolder;

namespace {

// What was opened or read in a folder while the watch lived, as the system reported it.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~OpenWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool watching() const { return watching_; }

    // The entries opened or read so far, but for folders: listing one reads no file.
    QStringList files() const {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (const char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const QString name = QFile::decodeName(event->name);
                if (event->len > 0 && !(event->mask & IN_ISDIR) && !names.contains(name))
                    names.append(name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int fd_;
    bool watching_ = false;
};

void writeFile(const std::filesystem::path& path, const char* text) {
    std::ofstream(path) << text;
}

} // namespace

class FileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void theListingOpensNoFile() {
        const TemporaryFolder folder;
        // Files whose names do not tell their types: Qt's own dialog reads them to find out.
        writeFile(folder / "notes", "Chapter 1\n");
        writeFile(folder / "kmsg", "");
        writeFile(folder / "thesis.txt", "Chapter 1\n");
        writeFile(folder / "shot.jpg", "\xFF\xD8\xFF");
        std::filesystem::create_symlink("shot.jpg", folder / "latest.jpg");
        // A reader of a FIFO waits for a writer for good.
        QCOMPARE(::mkfifo((folder / "pipe").c_str(), 0644), 0);
        QCOMPARE(::mkfifo((folder / "pipe.jpg").c_str(), 0644), 0);
        std::filesystem::create_directory(folder / "pictures");
        const QString path = QFile::decodeName(folder.path().c_str());
        const OpenWatch watch(folder.path());
        QVERIFY(watch.watching());

        {
            const std::unique_ptr<QFileDialog> dialog = makeJpegSaveDialog(nullptr);
            auto* model = dialog->findChild<QFileSystemModel*>();
            QVERIFY(model);
            bool loaded = false;
            connect(model, &QFileSystemModel::directoryLoaded, dialog.get(),
                    [&](const QString& loadedPath) { loaded = loaded || loadedPath == path; });
            dialog->setViewMode(QFileDialog::Detail); // with the type of each file
            dialog->setDirectory(path);
            dialog->show();
            QTRY_VERIFY_WITH_TIMEOUT(loaded, 30000);
            // The folder and the pictures the name filter lets through.
            const QModelIndex root = model->index(path);
            QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(root), 3, 30000);
            QStringList shown;
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QModelIndex name = model->index(row, 0, root);
                QVERIFY(!model->data(name, Qt::DecorationRole).value<QIcon>().isNull());
                shown << name.data().toString() + ": " +
                             model->index(row, 2, root).data().toString();
            }
            shown.sort();
            QCOMPARE(shown, (QStringList{"latest.jpg: JPEG image", "pictures: Folder",
                                         "shot.jpg: JPEG image"}));
        }
        // Gone with the dialog: nothing more is fetched.
        QCOMPARE(watch.files(), QStringList());
    }
};

QTEST_MAIN(FileDialogTest)
#include "filedialog_test.moc"
