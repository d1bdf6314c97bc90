/*
 * Runs dbus-monitor as a child process and splits its tab-separated lines into messages. The
 * constructor waits until monitoring has begun, so that traffic sent afterwards is seen. What it
 * read meanwhile stays in seen_ until take().
 */
#include "busmonitor.h"

#include <QStringList>

#include <stdexcept>

namespace bench {

BusMonitor::BusMonitor() {
    process_.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--profile")});
    // Once it is a monitor the bus takes its own name away from it.
    if (!process_.waitForStarted(10000) ||
        !waitFor([](const Message& m) { return m.member == QLatin1String("NameLost"); }))
        throw std::runtime_error("dbus-monitor did not start");
}

BusMonitor::~BusMonitor() {
    process_.terminate();
    if (!process_.waitForFinished(2000))
        process_.kill();
    process_.waitForFinished(2000);
}

BusMonitor::Message BusMonitor::parse(const QString& line) {
    const QStringList f = line.split(QLatin1Char('\t'));
    Message m;
    // Comment lines and lines under three fields give an empty message, which waitFor() still
    // stores.
    if (f.size() < 3 || line.startsWith(QLatin1Char('#')))
        return m;
    m.type = f[0];
    m.at = f[1].toDouble();
    m.serial = f[2];
    // value() gives an empty string where the line has fewer fields.
    m.sender = f.value(3);
    m.destination = f.value(4);
    if (m.type == QLatin1String("mr") || m.type == QLatin1String("err")) {
        m.replyTo = f.value(5);
    } else {
        m.path = f.value(5);
        m.interface = f.value(6);
        m.member = f.value(7);
    }
    return m;
}

} // namespace bench
