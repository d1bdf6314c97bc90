#pragma once

#include <QPointer>

namespace morvane {
class TForm1;
class TForm2;
class TForm3;
} // namespace morvane

// The program's names for its three windows: the toolbar, the preview of the current capture and
// its overlay. They only name them: main() owns the toolbar, the toolbar's capture session the
// other two. A destroyed window reads as none.
extern QPointer<morvane::TForm1> Form1;
extern QPointer<morvane::TForm2> Form2;
extern QPointer<morvane::TForm3> Form3;
