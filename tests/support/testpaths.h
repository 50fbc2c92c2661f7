#pragma once

// Where a test finds the project, and the small conversions between the
// standard library's and Qt's forms of paths, files and bytes that the tests
// of every area share.

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

class QTemporaryDir;

namespace testsupport {

// The source tree, for test data that ships with the project.
std::filesystem::path SourceDir();

// The build tree, for the programs the tests start (bin/orvana_ruru, tools).
std::filesystem::path BinaryDir();

// The folder of a temporary directory.
std::filesystem::path PathOf(const QTemporaryDir& dir);

// A path as Qt's text, e.g. for a program's arguments.
QString ToQString(const std::filesystem::path& path);

// The whole file; "" when it cannot be read.
std::string ReadBytes(const std::filesystem::path& file);
// Replaces the file's content. Throws std::runtime_error when it cannot be written.
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);
void WriteBytes(const QString& file, const QByteArray& bytes);

// The same bytes in the other library's type (no encoding involved).
QByteArray Bytes(std::string_view text);
std::string Std(const QByteArray& bytes);

} // namespace testsupport
