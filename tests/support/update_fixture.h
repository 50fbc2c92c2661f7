#pragma once

// Fixtures of the self-update tests: ZIP archives written with libzip
// (including the hostile kinds no honest tool makes), minisign key pairs and
// signatures made by the real minisign program, an executable script and a
// folder's tree. Whole files are read and written with testpaths.h.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

struct ZipEntry {
    enum class Kind { File, Folder, Symlink, Fifo };
    std::string name; // stored exactly as given
    std::string data; // file content, or a link's target
    Kind kind = Kind::File;
    bool executable = false;

    static ZipEntry File(std::string name, std::string data, bool executable = false) {
        return {std::move(name), std::move(data), Kind::File, executable};
    }
    static ZipEntry Folder(std::string name) { return {std::move(name), {}, Kind::Folder, false}; }
};

// Writes `entries` as a ZIP archive (deflated, Unix attributes). Throws
// std::runtime_error when libzip refuses.
void WriteZip(const fs::path& file, const std::vector<ZipEntry>& entries);

// Replaces every occurrence of `from` in the archive's bytes by `to` (of the
// same length), e.g. to put bytes into a name that libzip would not write.
void PatchBytes(const fs::path& zip, const std::string& from, const std::string& to);

// Rewrites the declared uncompressed size of the entry `name` in both its
// local and its central header (an archive that lies about its size).
void PatchDeclaredSize(const fs::path& zip, const std::string& name, std::uint32_t size);

// The minisign program, empty when it is not installed.
QString MinisignProgram();

struct KeyPair {
    fs::path publicKeyFile;
    fs::path secretKeyFile;
    std::string publicKey; // the base64 line
};

// A new key pair without password in `folder` (files <stem>.pub, <stem>.key).
KeyPair GenerateKeyPair(const fs::path& folder, const std::string& stem);

// Signs `file` into `signature` (prehashed, or the legacy form).
void Sign(const KeyPair& keys, const fs::path& file, const fs::path& signature,
          const std::string& trustedComment, bool legacy = false);

// An executable shell script.
void WriteScript(const fs::path& file, const std::string& body);

// Every path below `root`, relative, sorted; folders end with "/", links
// with "@".
std::vector<std::string> Tree(const fs::path& root);

} // namespace testsupport
