// The picture on the clipboard as a program that pastes it gets it, measured from outside: the
// real program is launched, a capture of the whole screen is made through XTEST (C, a drag from
// corner to corner), and then, round by round, Ctrl+C is pressed on the preview and another X
// client (bench/clipboardreader) asks the new owner of CLIPBOARD for image/png as soon as it
// hears of it, reading the answer in pieces (INCR) to the last byte. The figure runs from the
// press of C (Ctrl held) to the last byte read. Each round then encodes the same pixels, grabbed
// from the screen before the program started, as PNG with Qt's default settings (the limit), and
// with the program's own encodePng: figure and limit by turns. Before every round the reader
// takes the clipboard itself, so the program's picture is a fresh one, encoded anew.
//
// Usage: clipboardoutside MORVANE OUT.json LOG [ROUNDS]
// Writes the rounds' moments as JSON, in milliseconds.
#include "child.h"
#include "clipboardreader.h"
#include "outside.h"
#include "rawgrab.h"
#include "toolbar.h"
#include "xwatch.h"

#include "preview/clipboardpicture.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace bench;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t ControlL = 0xffe3;
constexpr std::uint32_t LetterC = 0x0063;

template <class F> double timed(F f) {
    const Clock::time_point start = Clock::now();
    f();
    return ms(Clock::now() - start);
}

struct Round {
    double figure = -1;       // Ctrl+C to the last byte read
    double owner = -1;        // Ctrl+C to the program owning the clipboard
    double answered = -1;     // the request to the owner's answer (the encoding happens here)
    double transfer = -1;     // the answer to the last byte
    std::size_t bytes = 0;    // the PNG's size
    bool incremental = false; // sent in pieces (INCR)
    int pieces = 0;
    double limit = -1;     // QImage to PNG with Qt's defaults
    double encodePng = -1; // the program's encodePng on the same pixels
    std::size_t limitBytes = 0;
    std::size_t encodePngBytes = 0;
};

// Whether the pasted PNG holds exactly the block's pixels.
void checkPaste(const std::vector<std::uint8_t>& png, const QImage& block) {
    QImage pasted;
    if (!pasted.loadFromData(png.data(), int(png.size()), "PNG"))
        throw std::runtime_error("the pasted image/png does not decode");
    if (pasted.size() != block.size())
        throw std::runtime_error("the pasted picture is " + std::to_string(pasted.width()) + " x " +
                                 std::to_string(pasted.height()) + ", not the block's size");
    if (pasted.convertToFormat(QImage::Format_RGB32) != block)
        throw std::runtime_error("the pasted picture's pixels are not the screen's");
}

QJsonObject figures(QSize block, const std::vector<Round>& rounds) {
    QJsonArray list;
    for (const Round& r : rounds)
        list.append(QJsonObject{{"figure_ms", r.figure},
                                {"owner_ms", r.owner},
                                {"answered_ms", r.answered},
                                {"transfer_ms", r.transfer},
                                {"png_bytes", qint64(r.bytes)},
                                {"incremental", r.incremental},
                                {"pieces", r.pieces},
                                {"limit_ms", r.limit},
                                {"limit_bytes", qint64(r.limitBytes)},
                                {"encode_png_ms", r.encodePng},
                                {"encode_png_bytes", qint64(r.encodePngBytes)}});
    return {{"width", block.width()}, {"height", block.height()}, {"rounds", list}};
}

// Launches the program and captures the whole screen into its preview; then the rounds.
void measure(const std::string& program, const std::string& log, WindowWatch& watch,
             ClipboardReader& reader, const QImage& block, int count, std::vector<Round>& rounds) {
    Child child({program}, log);
    Seen& toolbar = watch.waitForWindow(ToolbarTitle, 20s);
    const xcb_window_t toolbarId = toolbar.id;
    if (!watch.waitUntil([&] { return watch.find(OverlayTitle) != nullptr; }, 10s))
        throw std::runtime_error("the overlay's window was never made");
    const std::size_t screenBytes = std::size_t(block.width() + 1) * (block.height() + 1) * 4;
    if (!waitForGrabMemory(watch, child, screenBytes, 20s))
        throw std::runtime_error("the program never held its grab's memory");
    watch.settle(500ms);

    clickCopyButton(watch, toolbar);
    if (!watch.waitUntil(
            [&] {
                const Seen* o = watch.find(OverlayTitle);
                return o && o->viewable;
            },
            5s))
        throw std::runtime_error("the overlay never came on the screen");
    watch.settle(500ms);

    // From corner to corner: the block is one pixel short of the screen each way.
    watch.movePointer(0, 0);
    watch.settle(30ms);
    watch.button(true);
    watch.settle(30ms);
    watch.movePointer(block.width() / 2, block.height() / 2);
    watch.settle(30ms);
    watch.movePointer(block.width(), block.height());
    watch.settle(100ms);
    watch.button(false);
    Seen& preview = watch.waitForWindow(
        std::to_string(block.width()) + " x " + std::to_string(block.height()), 10s);
    // After a selection the program makes the toolbar active again; only then can the preview
    // keep the focus it is given.
    watch.waitForFocus(watch.alive(toolbarId), 5s);
    watch.settle(100ms);

    for (int i = 0; i < count; ++i) {
        if (!watch.activate(preview, 3s))
            throw std::runtime_error("the preview never got the keyboard focus");
        reader.own();
        watch.settle(100ms);
        Round round;
        const Clock::time_point pressed = watch.keys({ControlL, LetterC});
        const Clock::time_point owned = reader.waitForOtherOwner(5s);
        const ClipboardReader::Transfer paste = reader.read("image/png", 30s);
        round.figure = ms(paste.last - pressed);
        round.owner = ms(owned - pressed);
        round.answered = ms(paste.answered - owned);
        round.transfer = ms(paste.last - paste.answered);
        round.bytes = paste.bytes.size();
        round.incremental = paste.incremental;
        round.pieces = paste.pieces;
        if (i == 0)
            checkPaste(paste.bytes, block);

        QByteArray plain;
        round.limit = timed([&] {
            QBuffer buffer(&plain);
            buffer.open(QIODevice::WriteOnly);
            block.save(&buffer, "PNG");
        });
        round.limitBytes = std::size_t(plain.size());
        QByteArray fast;
        round.encodePng = timed([&] { fast = morvane::encodePng(block); });
        round.encodePngBytes = std::size_t(fast.size());
        rounds.push_back(round);
    }
    // The clipboard back to this side, so the program quits with nothing to hand over.
    reader.own();
    watch.askToClose(watch.alive(toolbarId));
    if (child.wait(5s) != 0)
        std::fprintf(stderr, "clipboardoutside: the program did not end cleanly\n");
}

} // namespace

int main(int argc, char** argv) {
    return runOutside(argc, argv, "MORVANE OUT.json LOG [ROUNDS]", 3, 1, [](const Arguments& args) {
        const int count = args.count(3, 5);
        WindowWatch watch;
        ClipboardReader reader;
        RawShmGrab grab;
        if (!grab.valid() || !grab.grab())
            throw std::runtime_error("no MIT-SHM grab of the screen");
        // The block the drag selects, as the screen shows it before the program starts.
        const QSize size(grab.width() - 1, grab.height() - 1);
        const QImage screen(grab.data(), grab.width(), grab.height(), grab.width() * 4,
                            QImage::Format_RGB32);
        const QImage block = screen.copy(QRect(QPoint(0, 0), size));
        std::vector<Round> rounds;
        std::string failure;
        try {
            measure(args[0], args[2], watch, reader, block, count, rounds);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        return Measured{figures(size, rounds), failure};
    });
}
