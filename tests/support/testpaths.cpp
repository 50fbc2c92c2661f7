/*
 * Finds the project's folders through environment variables and carries paths, file contents and
 * bytes between the standard library's and Qt's types. Paths exchanged with Qt pass through UTF-8
 * text, while file contents are moved as raw bytes.
 */
#include "testpaths.h"

#include "text/utf8.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

namespace {
std::filesystem::path FromEnvironment(const char* name) {
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): read once at test start
    // An empty variable counts as unset, so a test stops here with a hint instead of working on
    // paths relative to the current folder.
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) + " is not set; run the tests through ctest");
    }
    return std::filesystem::path(value);
}
} // namespace

std::filesystem::path SourceDir() {
    return FromEnvironment("ORVANA_TEST_SOURCE_DIR");
}

std::filesystem::path BinaryDir() {
    return FromEnvironment("ORVANA_TEST_BINARY_DIR");
}

std::filesystem::path PathOf(const QTemporaryDir& dir) {
    return text::PathFromUtf8(dir.path().toStdString());
}

QString ToQString(const std::filesystem::path& path) {
    return QString::fromStdString(text::Utf8(path));
}

std::string ReadBytes(const std::filesystem::path& file) {
    // Binary mode keeps line endings as stored. A failed open leaves the stream at its end, which
    // yields the empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also catches an error that appears only then,
    // such as a full disk.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + text::Utf8(file));
    }
}

void WriteBytes(const QString& file, const QByteArray& bytes) {
    // The explicit size keeps zero bytes inside the array.
    WriteBytes(text::PathFromUtf8(file.toStdString()), std::string_view(bytes.constData(), bytes.size()));
}

QByteArray Bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Std(const QByteArray& bytes) {
    return bytes.toStdString();
}

} // namespace testsupport
