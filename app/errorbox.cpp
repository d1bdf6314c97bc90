#include "app/errorbox.h"

#include "core/applicationtitle.h"
#include "core/fullstop.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace morvane {

void showErrorBox(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical,
                    applicationTitle(QCoreApplication::applicationFilePath()),
                    withFullStop(message), QMessageBox::Ok, parent);
    box.exec();
}

} // namespace morvane
