/*
 * Unpacks an update ZIP into a folder, but only after the whole archive has passed a check.
 * UnpackUpdate opens the archive, CheckArchive vets each entry's name, type, size and compression
 * and decompresses the files once without writing, and WriteEntries then decompresses them again
 * to disk. The list of entries made by the check is what gets written, so names are parsed only
 * once. The target folder is not touched before the check has succeeded, and it is removed again
 * if writing fails.
 */
#include "update/archive.h"

#include "text/utf8.h"
#include "update/texts.h"

#include <QString>
#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;
using namespace Qt::StringLiterals;

namespace update {

namespace {

// File types of the Unix mode kept in the upper half of the external attributes.
constexpr std::uint32_t kTypeMask = 0170000;
// These values are compared after masking with kTypeMask; kAnyExecute covers the execute bits of
// owner, group and others together.
constexpr std::uint32_t kTypeRegular = 0100000;
constexpr std::uint32_t kTypeDirectory = 0040000;
constexpr std::uint32_t kTypeSymlink = 0120000;
constexpr std::uint32_t kAnyExecute = 0111;

// An entry name as it may appear in a message (between the message's
// quotes): control characters replaced, long names shortened.
orvana::OperatorText Shown(std::string_view name) {
    constexpr std::size_t kMaxShown = 120;
    std::string shown;
    for (const char c : name.substr(0, kMaxShown)) {
        // The cast keeps bytes of multi-byte UTF-8 characters from comparing as negative, so they
        // are kept and not replaced by "?".
        shown += static_cast<unsigned char>(c) < 0x20 || c == '\x7f' ? '?' : c;
    }
    if (name.size() > kMaxShown) {
        shown += "…";
    }
    return orvana::OperatorText::Verbatim(shown);
}

// Everything from the first dot on is cut off, so "nul.tar.gz" is tested as "NUL"; without a dot
// the whole component is tested.
bool IsDeviceName(std::string_view component) {
    // Windows takes these as devices even with an extension ("NUL.txt").
    const QString stem = QString::fromUtf8(component.substr(0, component.find('.'))).toUpper();
    static const std::array<QString, 4> kDevices{u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s};
    if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) {
        return true;
    }
    // Matches COM1 to COM9 and LPT1 to LPT9, while "COM0" and "COM10" pass. The length test comes
    // first because stem[3] needs four characters.
    return stem.size() == 4 && (stem.startsWith(u"COM"_s) || stem.startsWith(u"LPT"_s)) && stem[3] >= u'1' &&
           stem[3] <= u'9';
}

// Refusing "." and ".." keeps a path from climbing out of the target folder, and refusing ":"
// rules out drive letters and NTFS streams. A final dot or space is refused because Windows drops
// it, which would make "a." and "a" the same file. The rules apply on every platform.
bool IsSafeComponent(std::string_view component) {
    if (component.empty() || component == "." || component == "..") {
        return false;
    }
    for (const char c : component) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
            return false;
        }
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return component.back() != '.' && component.back() != ' ' && !IsDeviceName(component);
}

// The components of an entry name with "/" and "\" as separators; one
// trailing separator marks a folder. Empty when the name is not safe.
std::vector<std::string> SafeComponents(std::string_view name, bool& isFolder) {
    // "lib/x.dll" gives two components and "lib/" one, marked as a folder. "/x", "a//b" and
    // "lib//" each leave an empty component and are refused; so an absolute path never gets
    // through.
    isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (isFolder) {
        name.remove_suffix(1);
    }
    if (name.empty() || !text::IsValidUtf8(name)) {
        return {};
    }
    std::vector<std::string> components;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find_first_of("/\\", start);
        // For the last component `end` is npos, and substr cuts the oversized length to what is
        // left.
        const std::string_view component = name.substr(start, end - start);
        if (!IsSafeComponent(component)) {
            return {};
        }
        components.emplace_back(component);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return components;
}

// Joins the first `count` components, so a smaller count gives a parent folder. Because "/" is
// always used, "a\b" and "a/b" in the archive become the same path.
std::string Join(const std::vector<std::string>& components, std::size_t count) {
    std::string joined;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            joined += '/';
        }
        joined += components[i];
    }
    return joined;
}

// Used for comparisons only: names that differ just in letter case must count as equal, since they
// would be one file on a case-insensitive file system.
QString Folded(const std::string& text) {
    return QString::fromStdString(text).toCaseFolded();
}

// Top-level names of the self-update's own files and folders, and the names
// the hand-over gives files on their way out of or into place anywhere.
bool IsReserved(const std::vector<std::string>& components) {
    // Comparing the first component also catches anything inside a reserved folder, whereas the
    // same name deeper down passes. `components` must not be empty, which the caller has checked.
    const QString name = Folded(components.front());
    const std::array<std::string, 5> reserved{std::string(kTempFolderName), std::string(kArchiveFileName),
                                              UpdaterFileName(), NewVersionFileName(),
                                              std::string(kReportFileName)};
    if (std::ranges::any_of(reserved, [&name](const std::string& own) { return name == Folded(own); })) {
        return true;
    }
    const QString last = Folded(components.back());
    return last.endsWith(Folded(std::string(kBackupSuffix))) ||
           last.endsWith(Folded(std::string(kStagingSuffix)));
}

// zip_discard frees the archive without writing anything back, which suits one that is only read.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// `size` is the uncompressed size the archive declares; Drain holds the data to it. `components`
// has passed SafeComponents, so joining it under the target folder stays inside.
struct Entry {
    zip_uint64_t index = 0;
    std::vector<std::string> components;
    bool isFolder = false;
    std::uint64_t size = 0;
    bool executable = false;
};

// Complete means exactly the declared size. Broken covers a failed open or read, too little data
// and a sink that returned false.
enum class Drained { Complete, Overlong, Broken };

// Decompresses one entry, handing each piece to `sink`, and stops as soon as
// more than the declared size came out.
Drained Drain(zip_t* archive, const Entry& entry, const std::function<bool(const char*, std::size_t)>& sink) {
    const std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, entry.index, 0));
    if (!file) {
        return Drained::Broken;
    }
    std::vector<char> buffer(std::size_t{64} * 1024);
    std::uint64_t total = 0;
    for (;;) {
        // Reading goes on until 0 comes back, not just to the declared size, because libzip
        // compares the checksum on reaching the end of the data and reports a mismatch as a
        // negative result.
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            return Drained::Broken;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(got);
        // Tested before the piece is handed on, so the sink never receives more than entry.size
        // bytes. With 10 declared bytes and a first piece of 12, it gets nothing.
        if (total > entry.size) {
            return Drained::Overlong;
        }
        if (!sink(buffer.data(), static_cast<std::size_t>(got))) {
            return Drained::Broken;
        }
    }
    return total == entry.size ? Drained::Complete : Drained::Broken;
}

// An empty `reason` means the archive was accepted. With a reason set, `entries` may be partly
// filled and must not be used.
struct Checked {
    std::vector<Entry> entries;
    orvana::OperatorText reason;
};

// The first violation ends the check with its message. The tests on the entries' records come
// before any decompression, so a declared total above the limit costs no unpacking time.
Checked CheckArchive(zip_t* archive, const UnpackLimits& limits) {
    Checked checked;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count <= 0) {
        checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv je prázdný."));
        return checked;
    }
    if (static_cast<std::uint64_t>(count) > limits.maxEntries) {
        checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv obsahuje příliš mnoho souborů."));
        return checked;
    }
    std::set<QString> files;
    std::set<QString> folders;
    std::uint64_t total = 0;
    bool hasExecutable = false;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // libzip marks in `valid` which fields it could fill in; without a size neither the total
        // limit nor Drain would have a number to work with.
        if (zip_stat_index(archive, i, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
            (stat.valid & ZIP_STAT_SIZE) == 0) {
            checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv je poškozený."));
            return checked;
        }
        const std::string_view name = stat.name;
        Entry entry;
        entry.index = i;
        entry.size = stat.size;
        entry.components = SafeComponents(name, entry.isFolder);
        if (entry.components.empty()) {
            checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv obsahuje nepřípustnou cestu „%1“."),
                                     {Shown(name)});
            return checked;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) != 0) {
            checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv je poškozený."));
            return checked;
        }
        // Only entries marked as made on Unix have a mode to read. For others a folder is known by
        // its trailing separator alone, and no execute bit is taken over.
        if (system == ZIP_OPSYS_UNIX) {
            // Attributes of 0x81ED0000 give the mode 0100755: a regular file with execute bits.
            const std::uint32_t mode = attributes >> 16;
            const std::uint32_t type = mode & kTypeMask;
            if (type == kTypeSymlink) {
                checked.reason = Refused(
                    QT_TRANSLATE_NOOP("update", "archiv obsahuje symbolický odkaz „%1“."), {Shown(name)});
                return checked;
            }
            // Type 0 means the mode names no file type, and such an entry is accepted as a file or
            // folder according to its name.
            if (type != 0 && type != kTypeRegular && type != kTypeDirectory) {
                checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv obsahuje zvláštní soubor „%1“."),
                                         {Shown(name)});
                return checked;
            }
            entry.isFolder = entry.isFolder || type == kTypeDirectory;
            entry.executable = (mode & kAnyExecute) != 0;
        }
        // Folder entries are skipped by both decompression passes, so data in one would otherwise
        // go unnoticed.
        if (entry.isFolder && entry.size != 0) {
            checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv je poškozený."));
            return checked;
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
            checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv obsahuje zašifrovaný soubor „%1“."),
                                     {Shown(name)});
            return checked;
        }
        // The 0 asks libzip about decompressing, not compressing. Folders are left out because
        // they are never decompressed.
        if (!entry.isFolder && ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
                                zip_compression_method_supported(stat.comp_method, 0) == 0)) {
            checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv používá nepodporovanou kompresi."));
            return checked;
        }
        // `total` never exceeds the limit, so the subtraction cannot wrap, while adding a huge
        // declared size to `total` could. With a limit of 100 and 90 used, 10 more pass and 11 are
        // refused.
        if (entry.size > limits.maxTotalBytes - total) {
            checked.reason = Refused(QT_TRANSLATE_NOOP("update", "rozbalený archiv by byl příliš velký."));
            return checked;
        }
        total += entry.size;

        if (IsReserved(entry.components)) {
            checked.reason =
                Refused(QT_TRANSLATE_NOOP("update", "archiv obsahuje vyhrazený název „%1“."), {Shown(name)});
            return checked;
        }

        // Every folder above the entry, and the entry itself when a folder.
        const std::size_t folderDepth =
            entry.isFolder ? entry.components.size() : entry.components.size() - 1;
        // "a/b/c.txt" enters "a" and "a/b" as folders. Meeting a folder again is fine, but a path
        // already taken by a file cannot also be one.
        for (std::size_t depth = 1; depth <= folderDepth; ++depth) {
            const QString folder = Folded(Join(entry.components, depth));
            if (files.contains(folder)) {
                checked.reason = Refused(
                    QT_TRANSLATE_NOOP("update", "archiv obsahuje kolidující názvy „%1“."), {Shown(name)});
                return checked;
            }
            folders.insert(folder);
        }
        if (!entry.isFolder) {
            const QString file = Folded(Join(entry.components, entry.components.size()));
            // Catches duplicate files, also when only the case differs, and a file "a" that
            // follows "a/b"; the loop above catches the opposite order.
            if (files.contains(file) || folders.contains(file)) {
                checked.reason = Refused(
                    QT_TRANSLATE_NOOP("update", "archiv obsahuje kolidující názvy „%1“."), {Shown(name)});
                return checked;
            }
            files.insert(file);
            // The program must lie at the top level under its exact spelling, unlike the folded
            // comparisons above. It is made executable whatever the archive says, since an archive
            // made outside Unix carries no such bit.
            if (entry.components.size() == 1 && entry.components.front() == ExecutableFileName()) {
                hasExecutable = true;
                entry.executable = true;
            }
        }
        checked.entries.push_back(std::move(entry));
    }
    if (!hasExecutable) {
        checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv neobsahuje program %1."),
                                 {orvana::OperatorText::Verbatim(ExecutableFileName())});
        return checked;
    }
    // Decompress everything once without writing: a declared size that lies
    // or a broken checksum refuses the archive before a byte is written.
    for (const Entry& entry : checked.entries) {
        if (entry.isFolder) {
            continue;
        }
        // The sink drops the data; only the size and the result of the reading matter here. The
        // memory needed stays at one buffer, whatever the file's size.
        const Drained drained = Drain(archive, entry, [](const char*, std::size_t) { return true; });
        if (drained == Drained::Overlong) {
            checked.reason =
                Refused(QT_TRANSLATE_NOOP("update", "soubor „%1“ je po rozbalení větší, než archiv uvádí."),
                        {Shown(Join(entry.components, entry.components.size()))});
            checked.entries.clear();
            return checked;
        }
        if (drained == Drained::Broken) {
            checked.reason = Refused(QT_TRANSLATE_NOOP("update", "archiv je poškozený."));
            checked.entries.clear();
            return checked;
        }
    }
    return checked;
}

// Files get mode 0644, or 0755 when executable; further permission bits from the archive are not
// taken over. On Windows only `ec` is cleared, because the caller tests it right after the call.
void SetMode([[maybe_unused]] const fs::path& file, [[maybe_unused]] bool executable, std::error_code& ec) {
#ifndef _WIN32
    using fs::perms;
    perms mode = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
    if (executable) {
        mode |= perms::owner_exec | perms::group_exec | perms::others_exec;
    }
    fs::permissions(file, mode, fs::perm_options::replace, ec);
#else
    ec.clear();
#endif
}

// Stops at the first failure and leaves what it has written so far; UnpackUpdate clears that away.
bool WriteEntries(zip_t* archive, const std::vector<Entry>& entries, const fs::path& targetDir) {
    std::error_code ec;
    fs::create_directories(targetDir, ec);
    if (ec) {
        return false;
    }
    for (const Entry& entry : entries) {
        const fs::path target =
            targetDir / text::PathFromUtf8(Join(entry.components, entry.components.size()));
        const fs::path folder = entry.isFolder ? target : target.parent_path();
        // An archive need not list its folders, so the parents are created for each file too; a
        // folder that already exists is no error.
        fs::create_directories(folder, ec);
        if (ec) {
            return false;
        }
        if (entry.isFolder) {
            continue;
        }
        {
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            if (!out) {
                return false;
            }
            const Drained drained = Drain(archive, entry, [&out](const char* data, std::size_t size) {
                out.write(data, static_cast<std::streamsize>(size));
                // A failed write, such as on a full disk, makes the sink return false, and Drain
                // then stops with Broken.
                return static_cast<bool>(out);
            });
            // Closing flushes the last buffered bytes, so a write error may show only now; the
            // stream is therefore tested after it.
            out.close();
            if (drained != Drained::Complete || !out) {
                return false;
            }
        }
        SetMode(target, entry.executable, ec);
        if (ec) {
            return false;
        }
    }
    return true;
}

} // namespace

UnpackResult UnpackUpdate(const fs::path& archive, const fs::path& targetDir, const UnpackLimits& limits) {
    UnpackResult result;
    int error = 0;
    const std::string archiveName = text::Utf8(archive);
    // ZIP_CHECKCONS adds libzip's stricter consistency checks to the open, so a damaged archive
    // can fail here already.
    const ZipHandle zip(zip_open(archiveName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip) {
        result.reason = Refused(QT_TRANSLATE_NOOP("update", "stažený soubor není čitelný archiv ZIP."));
        return result;
    }
    const Checked checked = CheckArchive(zip.get(), limits);
    if (!checked.reason.Empty()) {
        result.reason = checked.reason;
        return result;
    }
    std::error_code ec;
    // Emptying the folder keeps leftovers of an earlier attempt from mixing with the new files. A
    // folder that does not exist is not an error for remove_all.
    fs::remove_all(targetDir, ec);
    if (ec || !WriteEntries(zip.get(), checked.entries, targetDir)) {
        // A partly written update must not remain; the outcome of this clean-up does not change
        // the message.
        fs::remove_all(targetDir, ec);
        result.reason = orvana::OperatorText(
            kTextContext,
            QT_TRANSLATE_NOOP("update", "Aktualizaci se nepodařilo rozbalit (plný disk nebo chybějící "
                                        "oprávnění)."));
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace update
