#pragma once

#include "common/pattern.h"
#include "widgets/guard.h"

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

// The synthetic screen: the offscreen platform's one monitor at the desktop's origin.
inline QRect screenRect() {
    return QGuiApplication::primaryScreen()->geometry();
}

// The test picture at the screen's size.
inline QImage screenPattern() {
    return testPattern(screenRect().size());
}

} // namespace widgettest

#define MORVANE_WIDGET_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char** argv) {                                                              \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");                                                 \
        morvane::Application app(argc, argv);                                                      \
        app.setQuitOnLastWindowClosed(false);                                                      \
        app.setErrorHandler(                                                                       \
            [](const QString& message) { widgettest::reportedErrors().append(message); });         \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
