/*
 * Replaces a file's content with a JSON object as text; the flush is checked too, since a buffered
 * write may fail only there.
 */
#include "jsonfile.h"

#include <QFile>
#include <QJsonDocument>

#include <stdexcept>

namespace bench {

void writeJsonFile(const std::string& path, const QJsonObject& results) {
    QFile file(QString::fromStdString(path));
    const QByteArray bytes = QJsonDocument(results).toJson();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace bench
