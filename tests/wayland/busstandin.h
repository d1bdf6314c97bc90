#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QProcess>
#include <QtTest>

// A stand-in for a desktop service: the program an environment variable names, run with one way
// of answering, owning its name on the session bus for as long as the object lives.
class BusStandIn {
public:
    BusStandIn(const char* programVariable, const QString& service, const QStringList& mode) {
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(qEnvironmentVariable(programVariable), mode);
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        // Owned by this very process: the bus may not yet have seen the last row's stand-in go.
        ready_ = process_.waitForStarted() && QTest::qWaitFor([&] {
                     const QDBusReply<uint> owner = bus->servicePid(service);
                     return owner.isValid() && qint64(owner.value()) == process_.processId();
                 });
    }
    ~BusStandIn() {
        process_.terminate();
        process_.waitForFinished();
    }
    BusStandIn(const BusStandIn&) = delete;
    BusStandIn& operator=(const BusStandIn&) = delete;

    bool ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};
