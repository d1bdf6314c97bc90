#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <new>

namespace morvane {

// The application object. It owns the one error handler to which every guarded command and
// event handler hands the message of an error that escaped it.
class Application : public QApplication {
public:
    using ErrorHandler = std::function<void(const QString&)>;

    Application(int& argc, char** argv);
    void setErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }
    void handleError(const QString& message);

private:
    ErrorHandler errorHandler_;
};

// Hands an error message to the application's handler; cancels any mouse grab first, as an
// interrupted drag must not keep the pointer.
void reportError(const QString& message);

// Runs a command or event handler so that no exception reaches Qt's own frames, which do not
// support them: an error ends the handler and is reported, and the event loop goes on.
template <class F> void guarded(F&& handler) noexcept {
    try {
        handler();
    } catch (const std::bad_alloc&) {
        reportError(QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QStringLiteral("Unknown error"));
    }
}

} // namespace morvane
