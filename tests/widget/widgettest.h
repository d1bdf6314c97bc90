#pragma once

#include "common/pattern.h"
#include "widgets/application.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QtTest>

// Widget tests run on the offscreen platform with the program's own application object; the
// errors that reach its handler are collected instead of shown.
namespace widgettest {

inline QStringList& reportedErrors() {
    static QStringList errors;
    return errors;
}

// Processes posted events, such as the deletion of closed windows.
inline void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The synthetic screen: the offscreen platform's monitors (one at the desktop's origin unless a
// test's configuration gives others).
inline QRect screenRect() {
    return QGuiApplication::primaryScreen()->geometry();
}

// The whole desktop, every monitor.
inline QRect desktopRect() {
    return QGuiApplication::primaryScreen()->virtualGeometry();
}

// The test picture at the desktop's size.
inline QImage screenPattern() {
    return testPattern(desktopRect().size());
}

} // namespace widgettest

#define MORVANE_WIDGET_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char** argv) {                                                              \
        if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith("offscreen"))                      \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");                                                 \
        morvane::Application app(argc, argv);                                                      \
        app.setQuitOnLastWindowClosed(false);                                                      \
        app.setErrorHandler(                                                                       \
            [](const QString& message) { widgettest::reportedErrors().append(message); });         \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
