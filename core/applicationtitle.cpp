/*
 * Cuts a title out of a path: "/opt/MyApp.bin" becomes "Myapp".
 */
#include "core/applicationtitle.h"

namespace morvane {

QString applicationTitle(const QString& executablePath) {
    // Without a slash lastIndexOf gives -1, so the whole string is kept.
    QString name = executablePath.mid(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
    const int stop = name.indexOf(QLatin1Char('.'));
    if (stop >= 0)
        name.truncate(stop);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

} // namespace morvane
