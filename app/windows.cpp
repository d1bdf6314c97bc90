/*
 * Defines the three window references, each null until it is assigned.
 */
#include "app/windows.h"

#include "app/tform1.h"
#include "capture/tform3.h"
#include "preview/tform2.h"

QPointer<morvane::TForm1> Form1;
QPointer<morvane::TForm2> Form2;
QPointer<morvane::TForm3> Form3;
