#pragma once

#include <QImage>
#include <QSize>

namespace bench {

// A picture like a busy desktop: a gradient wallpaper, windows with grey title bars, white pages
// of black text, flat buttons and a photograph-like block of noise. The same pixels every run.
QImage screenLike(QSize size);

// Every pixel drawn at random from pure black, pure white, the grey 808080 and any other colour,
// a quarter each, so no branch on a pixel's colour can be predicted.
QImage randomMix(QSize size);

} // namespace bench
