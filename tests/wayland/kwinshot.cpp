// KWin's own picture of the screen, or of a part of it, as a PNG: what the desktop tests on KDE
// Plasma compare the program's frozen screen against. It reads the screen as the program's KWin
// source does, so KWin must allow it as it allows the program: a desktop entry whose Exec is this
// binary and which declares X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2.
//
// Usage: kwinshot DESKTOP FILE [WxH+X+Y]
//   DESKTOP   the X desktop's size, WxH
//   WxH+X+Y   the part of the screen to keep (default: all of it)

#include "core/errors.h"
#include "platform/screen/kwin/kwinscreensource.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>

namespace {

int usage() {
    std::fputs("usage: kwinshot DESKTOP FILE [WxH+X+Y]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || args.size() > 3)
        return usage();
    const QRegularExpressionMatch desktop =
        QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(args[0]);
    if (!desktop.hasMatch())
        return usage();
    const QSize size(desktop.captured(1).toInt(), desktop.captured(2).toInt());
    QRect area(QPoint(0, 0), size);
    if (args.size() == 3) {
        const QRegularExpressionMatch part =
            QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$")).match(args[2]);
        if (!part.hasMatch())
            return usage();
        area = QRect(part.captured(3).toInt(), part.captured(4).toInt(), part.captured(1).toInt(),
                     part.captured(2).toInt());
    }
    auto source = morvane::KWinScreenSource::open([size] { return size; });
    if (!source) {
        std::fputs("kwinshot: no KWin with its screenshot interface on the session bus\n", stderr);
        return 1;
    }
    try {
        const morvane::Frame frame = source->grab(area);
        if (frame.isNull() || !frame.image().save(args[1], "PNG")) {
            std::fprintf(stderr, "kwinshot: cannot write %s\n", qPrintable(args[1]));
            return 1;
        }
    } catch (const morvane::ScreenError& error) {
        std::fprintf(stderr, "kwinshot: %s\n", error.what());
        return 1;
    }
    return 0;
}
