#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace bench {

// The wall clock in seconds, which dbus-monitor stamps its messages with.
inline double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every message on the session bus, as dbus-monitor --profile prints it: a line a message, the
// moment it saw it, on the wall clock.
class BusMonitor {
public:
    struct Message {
        QString type; // mc (method call), mr (method return), sig, err
        double at = 0;
        QString serial, sender, destination, path, interface, member;
        QString replyTo; // a method return's: the call's serial
    };

    // Starts dbus-monitor on the session bus; throws std::runtime_error when it does not start.
    BusMonitor();
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    // Waits for a message the test accepts among those not yet read, and returns it; nothing
    // when none came within 10 s.
    template <class Test> std::optional<Message> waitFor(Test test) {
        const QDeadlineTimer deadline(10000);
        for (;;) {
            while (process_.canReadLine()) {
                seen_.push_back(parse(QString::fromUtf8(process_.readLine()).trimmed()));
                if (test(seen_.back()))
                    return seen_.back();
            }
            if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime())))
                return std::nullopt;
        }
    }
    // The messages read so far, and forgets them.
    std::vector<Message> take() { return std::exchange(seen_, {}); }

private:
    static Message parse(const QString& line);

    QProcess process_;
    std::vector<Message> seen_;
};

} // namespace bench
