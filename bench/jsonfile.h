#pragma once

#include <QJsonObject>

#include <string>

namespace bench {

// Writes a program's results as a JSON file for bench/report.py. Throws std::runtime_error when
// the file cannot be written.
void writeJsonFile(const std::string& path, const QJsonObject& results);

// A text as a JSON string value, whatever characters it holds.
inline QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace bench
