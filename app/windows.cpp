#include "app/windows.h"

#include "app/tform1.h"
#include "capture/tform3.h"
#include "preview/tform2.h"

QPointer<morvane::TForm1> Form1;
QPointer<morvane::TForm2> Form2;
QPointer<morvane::TForm3> Form3;

void morvane::destroyWindows() {
    delete Form3.data();
    delete Form2.data();
    delete Form1.data();
}
