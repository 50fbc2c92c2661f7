/*
 * Builds the files that the update tests feed in: archives, keys, signatures and scripts. WriteZip
 * makes a well-formed archive through libzip, and the two Patch functions then edit its raw bytes,
 * so they run after it. Keys and signatures come from the external minisign program through
 * RunMinisign, and Sign needs the pair that GenerateKeyPair returned. Failures of libzip, of
 * minisign and of a patch that finds nothing end in an exception, so a test does not go on with a
 * half-made fixture.
 */
#include "update_fixture.h"

#include "testpaths.h"
#include "text/utf8.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <stdexcept>
#include <zip.h>

namespace testsupport {

namespace {

void RunMinisign(const QStringList& arguments) {
    QProcess process;
    process.setProgram(MinisignProgram());
    process.setArguments(arguments);
    process.start();
    // Closes the program's standard input, so a prompt meets end of file instead of waiting out
    // the 30 seconds.
    process.closeWriteChannel();
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        throw std::runtime_error("minisign failed: " + process.readAllStandardError().toStdString());
    }
}

std::uint32_t ReadLe32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Goes through unsigned char, because a negative char would be sign-extended and set the
        // higher bits. The bytes 50 4b 03 04 give 0x04034b50.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

void WriteLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

} // namespace

void WriteZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
    int error = 0;
    // libzip takes UTF-8 names on every system.
    zip_t* archive = zip_open(text::Utf8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open failed");
    }
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = -1;
        std::uint32_t mode = 0;
        if (entry.kind == ZipEntry::Kind::Folder) {
            index = zip_dir_add(archive, entry.name.c_str(), 0);
            mode = 0040755;
        } else {
            // The buffer is not copied and not freed by libzip (last argument 0). It is read at
            // zip_close, so `entries` has to stay unchanged until then.
            zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            index = source == nullptr ? -1 : zip_file_add(archive, entry.name.c_str(), source, 0);
            // zip_file_add takes over the source only when it succeeds; after a failure it is
            // still ours to free.
            if (index < 0 && source != nullptr) {
                zip_source_free(source);
            }
            // A link or a FIFO differs from a file only in the type bits of its mode. The data is
            // stored the same way, which is how a link's target becomes its content.
            switch (entry.kind) {
            case ZipEntry::Kind::Symlink:
                mode = 0120777;
                break;
            case ZipEntry::Kind::Fifo:
                mode = 0010644;
                break;
            default:
                mode = entry.executable ? 0100755 : 0100644;
                break;
            }
        }
        // The Unix mode sits in the upper 16 bits of the external attributes: 0100755 is 0x81ED
        // and is stored as 0x81ED0000.
        if (index < 0 || zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                          ZIP_OPSYS_UNIX, mode << 16) != 0) {
            // Copied before zip_discard, which frees the archive that owns the message.
            const std::string message = zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + entry.name + ": " + message);
        }
    }
    // The archive is written here. After a failure it stays open, so it has to be discarded.
    if (zip_close(archive) != 0) {
        const std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("zip_close failed: " + message);
    }
}

void PatchDeclaredSize(const fs::path& zip, const std::string& name, std::uint32_t size) {
    std::string bytes = ReadBytes(zip);
    int patched = 0;
    // Local header: signature, size at 22, name length at 26, name at 30.
    // Central header: signature, size at 24, name length at 28, name at 46.
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        const std::uint32_t signature = ReadLe32(bytes, at);
        // The name length has two bytes, so the mask drops the upper half of the four that were
        // read.
        if (signature == 0x04034b50 && (ReadLe32(bytes, at + 26) & 0xFFFF) == name.size() &&
            bytes.compare(at + 30, name.size(), name) == 0) {
            WriteLe32(bytes, at + 22, size);
            ++patched;
        } else if (signature == 0x02014b50 && (ReadLe32(bytes, at + 28) & 0xFFFF) == name.size() &&
                   bytes.compare(at + 46, name.size(), name) == 0) {
            WriteLe32(bytes, at + 24, size);
            ++patched;
        }
    }
    // One local and one central header must match. Two entries of one name would give 4 and throw,
    // and the file is then left as it was.
    if (patched != 2) {
        throw std::runtime_error("entry headers not found: " + name);
    }
    WriteBytes(zip, bytes);
}

void PatchBytes(const fs::path& zip, const std::string& from, const std::string& to) {
    // Equal lengths keep the offsets and name lengths stored in the archive true. An empty `from`
    // would match at the same place forever.
    if (from.size() != to.size() || from.empty()) {
        throw std::invalid_argument("PatchBytes needs two texts of one length");
    }
    std::string bytes = ReadBytes(zip);
    int patched = 0;
    // The search goes on behind the replacement, so a `to` that contains `from` is not replaced
    // again.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, to.size(), to);
        ++patched;
    }
    if (patched == 0) {
        throw std::runtime_error("bytes not found in " + zip.string());
    }
    WriteBytes(zip, bytes);
}

QString MinisignProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("minisign"));
}

KeyPair GenerateKeyPair(const fs::path& folder, const std::string& stem) {
    KeyPair keys;
    keys.publicKeyFile = folder / (stem + ".pub");
    keys.secretKeyFile = folder / (stem + ".key");
    RunMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                 ToQString(keys.publicKeyFile), QStringLiteral("-s"), ToQString(keys.secretKeyFile)});
    const std::string text = ReadBytes(keys.publicKeyFile);
    // The key is the second line. In "c\nKEY\n" it starts at 2 and the next line feed is at 5, so
    // three characters are taken.
    const auto lineStart = text.find('\n') + 1;
    keys.publicKey = text.substr(lineStart, text.find('\n', lineStart) - lineStart);
    return keys;
}

void Sign(const KeyPair& keys, const fs::path& file, const fs::path& signature,
          const std::string& trustedComment, bool legacy) {
    QStringList arguments{QStringLiteral("-S"), QStringLiteral("-s"), ToQString(keys.secretKeyFile),
                          QStringLiteral("-m"), ToQString(file),      QStringLiteral("-x"),
                          ToQString(signature), QStringLiteral("-t"), QString::fromStdString(trustedComment)};
    if (legacy) {
        arguments << QStringLiteral("-l");
    }
    RunMinisign(arguments);
}

void WriteScript(const fs::path& file, const std::string& body) {
    WriteBytes(file, "#!/bin/sh\n" + body + "\n");
    // Mode 0755; a newly written file would normally lack the execute bits.
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = entry.path().lexically_relative(root).generic_string();
        // Asked before is_directory, which follows links: a link to a folder would otherwise be
        // listed with "/". The iterator does not descend into such links by default.
        if (entry.is_symlink()) {
            relative += '@';
        } else if (entry.is_directory()) {
            relative += '/';
        }
        paths.push_back(relative);
    }
    // The iterator's order is unspecified, so tests can compare the list only once it is sorted.
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace testsupport
