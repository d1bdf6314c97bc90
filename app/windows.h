#pragma once

#include <QPointer>
#include <utility>

namespace morvane {
class TForm1;
class TForm2;
class TForm3;
// Destroys every window still there, the newest first, without running its close handler.
void destroyWindows();

} // namespace morvane

// The program's three windows: the toolbar, the preview of the current capture and its overlay.
// A destroyed window reads as none. Start-up makes the toolbar; the capture session makes the
// other two, reaches them through these and destroys them with itself.
extern QPointer<morvane::TForm1> Form1;
extern QPointer<morvane::TForm2> Form2;
extern QPointer<morvane::TForm3> Form3;

namespace morvane {

// Makes a window and names it by its reference; the reference is empty when construction fails.
template <class T, class... Args> T* createForm(QPointer<T>& reference, Args&&... args) {
    reference = nullptr;
    T* form = new T(std::forward<Args>(args)...);
    reference = form;
    return form;
}

} // namespace morvane
