#include "platform/secret.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

// Secrets are sealed with libsodium's secretbox (XSalsa20-Poly1305) under a
// random key of this user. The blob is the nonce followed by the sealed bytes;
// the authentication tag makes a value sealed under another key, or damaged,
// fail to open instead of yielding garbage.
//
// The key lives in the user's configuration folder, in a folder and file only
// the user can read. It is created once and never replaced: a new key would
// make every stored password unreadable, so a key file that exists but cannot
// be used makes protection fail rather than be overwritten.

namespace platform {

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kTagSize = crypto_secretbox_MACBYTES;

bool SodiumReady() {
    static const bool kReady = sodium_init() >= 0;
    return kReady;
}

// Key bytes, wiped when they go out of scope.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    Key(Key&&) = delete;
    Key& operator=(Key&&) = delete;
    ~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }

    [[nodiscard]] unsigned char* data() { return bytes_.data(); }

private:
    std::array<unsigned char, kKeySize> bytes_{};
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (it can report a
    // delayed write error).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

struct KeyLocation {
    std::string folder;
    std::string file;
};

std::optional<KeyLocation> LocateKey() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) {
        return std::nullopt;
    }
    const QString folder = base + u"/orvana_ruru"_s;
    return KeyLocation{QFile::encodeName(folder).toStdString(),
                       QFile::encodeName(folder + u"/secret.key"_s).toStdString()};
}

// Creates the folder and any missing parents, each readable by the user only.
bool MakeFolder(const std::string& folder) {
    std::vector<std::string> missing; // innermost first
    std::string current = folder;
    struct stat info {};
    while (::stat(current.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        missing.push_back(current);
        const auto slash = current.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            break;
        }
        current.resize(slash);
    }
    std::reverse(missing.begin(), missing.end()); // outermost first
    for (const std::string& path : missing) {
        if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void SyncFolder(const std::string& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        ::fsync(fd.get()); // best effort: the key file itself is already on disk
    }
}

// Moves all `size` bytes with read(2) or write(2), going on after an
// interruption; false when the file ends or fails first.
template <typename Buffer, typename Transfer>
bool TransferExactly(int fd, Buffer* buffer, std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadExactly(int fd, unsigned char* buffer, std::size_t size) {
    return TransferExactly(fd, buffer, size, ::read);
}

bool WriteExactly(int fd, const unsigned char* buffer, std::size_t size) {
    return TransferExactly(fd, buffer, size, ::write);
}

enum class KeyState { Read, Missing, Unusable };

KeyState ReadKey(const std::string& file, Key& key) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno == ENOENT ? KeyState::Missing : KeyState::Unusable;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != static_cast<off_t>(kKeySize)) {
        return KeyState::Unusable;
    }
    return ReadExactly(fd.get(), key.data(), kKeySize) ? KeyState::Read : KeyState::Unusable;
}

// Writes a new key under a temporary name and hard-links it to the final name.
// The link appears complete or not at all and never replaces an existing file;
// when another process was first, its key is the one to use.
bool CreateKey(const KeyLocation& where, Key& key) {
    if (!MakeFolder(where.folder)) {
        return false;
    }
    std::string temporary = where.file + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC)); // O_CREAT|O_EXCL, mode 0600
    if (fd.get() < 0) {
        return false;
    }
    randombytes_buf(key.data(), kKeySize);
    bool written = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 &&
                   WriteExactly(fd.get(), key.data(), kKeySize) && ::fsync(fd.get()) == 0;
    written = fd.close() && written;
    const int linked = written ? ::link(temporary.c_str(), where.file.c_str()) : -1;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) {
        SyncFolder(where.folder);
        return true;
    }
    return written && linkError == EEXIST && ReadKey(where.file, key) == KeyState::Read;
}

} // namespace

using Secret = orvana::Result<std::string>;

Secret ProtectSecret(std::string_view plain) {
    const auto where = LocateKey();
    if (!SodiumReady()) {
        return Secret::Failure("libsodium cannot be initialised");
    }
    if (!where) {
        return Secret::Failure("there is no configuration folder for the key");
    }
    Key key;
    const KeyState state = ReadKey(where->file, key);
    if (state == KeyState::Unusable) {
        return Secret::Failure("the key file " + where->file + " cannot be read");
    }
    if (state == KeyState::Missing && !CreateKey(*where, key)) {
        return Secret::Failure("the key file " + where->file + " cannot be made");
    }
    std::string blob(kNonceSize + kTagSize + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    randombytes_buf(out, kNonceSize);
    if (crypto_secretbox_easy(out + kNonceSize, reinterpret_cast<const unsigned char*>(plain.data()),
                              plain.size(), out, key.data()) != 0) {
        return Secret::Failure("the secret cannot be sealed");
    }
    return Secret::Success(std::move(blob));
}

Secret UnprotectSecret(std::string_view blob) {
    const auto where = LocateKey();
    if (!SodiumReady()) {
        return Secret::Failure("libsodium cannot be initialised");
    }
    if (!where) {
        return Secret::Failure("there is no configuration folder for the key");
    }
    if (blob.size() < kNonceSize + kTagSize) {
        return Secret::Failure("the value is too short to be a sealed one");
    }
    // Without a key nothing can have been protected: no key is created here.
    Key key;
    if (ReadKey(where->file, key) != KeyState::Read) {
        return Secret::Failure("the key file " + where->file + " cannot be read");
    }
    const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
    std::string plain(blob.size() - kNonceSize - kTagSize, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + kNonceSize,
                                   blob.size() - kNonceSize, in, key.data()) != 0) {
        return Secret::Failure("the value was not sealed with this user's key, or is damaged");
    }
    return Secret::Success(std::move(plain));
}

} // namespace platform
