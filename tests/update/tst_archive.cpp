/*
 * Checks update::UnpackUpdate on ZIP files built entry by entry: an archive that breaks a rule
 * must be refused with a fitting reason and leave the folder tree unchanged, while a good one must
 * replace the temporary folder as a whole. For the refusals, hostileArchive_data describes a case
 * as a list of entries plus a Twist, AddHostile flattens both into a table row, and hostileArchive
 * builds the file, patches its bytes if asked, unpacks it and compares the tree before and after.
 * Reasons are matched as fragments of the Czech message, so rewording a message can fail a test.
 */
#include "testmain.h"
#include "testpaths.h"
#include "update/archive.h"
#include "update_fixture.h"

#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace testsupport;

using Entries = std::vector<ZipEntry>;
// Makes the vector known to Qt's meta-type system, through which addColumn and QFETCH handle
// column types.
Q_DECLARE_METATYPE(Entries)

namespace {

// A refusal case includes this program unless its absence is the point; otherwise the archive
// could be refused for lacking it and the rule under test would not be reached.
ZipEntry Exe() {
    return ZipEntry::File(update::ExecutableFileName(), "#!/bin/sh\necho new\n", true);
}

// The link target goes in the place where ZipEntry::File has the content.
ZipEntry Link(std::string name, std::string target) {
    return {std::move(name), std::move(target), ZipEntry::Kind::Symlink, false};
}

ZipEntry Fifo(std::string name) {
    return {std::move(name), {}, ZipEntry::Kind::Fifo, false};
}

// The mask keeps only the mode bits, set-id and sticky bits included, so a comparison with the
// constants below is exact.
fs::perms Mode(const fs::path& file) {
    return fs::status(file).permissions() & fs::perms::mask;
}

// Octal 0755.
constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
// Octal 0644.
constexpr fs::perms kPlain =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

} // namespace

namespace {

// The ways a hostile case departs from a plain archive of its entries.
struct Twist {
    // Because 0 means "keep the default", a bound of zero can't be expressed here.
    qulonglong maxTotalBytes = 0; // 0: the default bound
    qulonglong maxEntries = 0;    // 0: the default bound
    QString declaredSizeOf;       // an entry whose declared size is rewritten ...
    qulonglong declaredSize = 0;  // ... to this
    QByteArray patchFrom;         // raw bytes of the archive replaced ...
    QByteArray patchTo;           // ... by these
};

Twist TotalBound(qulonglong bytes) {
    Twist twist;
    twist.maxTotalBytes = bytes;
    return twist;
}

Twist EntryBound(qulonglong entries) {
    Twist twist;
    twist.maxEntries = entries;
    return twist;
}

Twist DeclaredSize(const QString& entry, qulonglong size) {
    Twist twist;
    twist.declaredSizeOf = entry;
    twist.declaredSize = size;
    return twist;
}

// The replacement should be as long as the original, as in the case below with 7 bytes for 7,
// because a ZIP file stores offsets that a shift would make wrong.
Twist Patched(const QByteArray& from, const QByteArray& to) {
    Twist twist;
    twist.patchFrom = from;
    twist.patchTo = to;
    return twist;
}

// The order and types of these values must match the addColumn calls in hostileArchive_data, with
// the reason last although it comes before the twist in the parameters.
void AddHostile(const char* tag, const Entries& entries, const QString& reason, const Twist& twist = {}) {
    QTest::newRow(tag) << entries << twist.maxTotalBytes << twist.maxEntries << twist.declaredSizeOf
                       << twist.declaredSize << twist.patchFrom << twist.patchTo << reason;
}

} // namespace

// The unpacking of honest and hostile archives.
class ArchiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hostileArchive_data();
    void hostileArchive();
    void goodArchiveWithSubFolder();
    void acceptedArchiveReplacesOldTemp();
};

void ArchiveTest::hostileArchive_data() {
    QTest::addColumn<Entries>("entries"); // none: not an archive at all
    QTest::addColumn<qulonglong>("maxTotalBytes");
    QTest::addColumn<qulonglong>("maxEntries");
    QTest::addColumn<QString>("declaredSizeOf");
    QTest::addColumn<qulonglong>("declaredSize");
    QTest::addColumn<QByteArray>("patchFrom");
    QTest::addColumn<QByteArray>("patchTo");
    QTest::addColumn<QString>("reason");

    const QString path = u"nepřípustnou cestu"_s;
    // The good program comes first, so an unpacker that wrote entries before checking all the
    // names would leave it behind and fail the tree comparison.
    const auto escape = [&](const char* tag, const std::string& name) {
        AddHostile(tag, {Exe(), ZipEntry::File(name, "escaped")}, path);
    };
    escape("parent component", "../escape.txt");
    // One step down and two up still ends above the target folder, so looking at the start of a
    // name is not enough.
    escape("parent in the middle", "pictures/../../escape.txt");
    escape("backslash parent", "..\\escape.txt");
    escape("backslash parent in the middle", "pictures\\..\\..\\escape.txt");
    // The temporary folder is known only at run time, so hostileArchive puts its path in place of
    // "@ROOT@".
    escape("absolute path", "@ROOT@/absolute.txt");
    escape("backslash root", "\\escape.txt");
    // Windows forms such as this are expected to be refused on every platform, since no case here
    // is conditional.
    escape("drive letter", "C:\\escape.txt");
    escape("drive-relative path", "C:escape.txt");
    escape("UNC path", "\\\\server\\share\\escape.txt");
    escape("slash UNC path", "//server/share/escape.txt");
    // This name and the next stay inside the folder, but are refused all the same.
    escape("dot component", "./escape.txt");
    escape("empty component", "pictures//escape.txt");
    // On NTFS the colon would address a stream of info.htm instead of a file of its own.
    escape("alternate data stream", "info.htm:stream");
    // Windows drops trailing dots and blanks, so this name would end up as "info.htm".
    escape("trailing dot", "info.htm.");
    escape("trailing blank", "info.htm ");
    // Windows reserves device names with an extension too, and in whatever folder and letter case.
    escape("device name", "NUL.txt");
    escape("device name in a folder", "pictures/com1");
    // A UTF-8 name (flagged so by its "é") with a control character put in
    // afterwards: libzip writes no such name itself, and the libzip at hand
    // already refuses to open it; the name check stands behind that.
    AddHostile("control character in a UTF-8 name", {Exe(), ZipEntry::File("é-esc#ape.txt", "x")},
               u"Aktualizace byla odmítnuta"_s,
               Patched("esc#ape"_ba, "esc\x01"
                                     "ape"_ba));

    AddHostile("symbolic link", {Exe(), Link("link", "../../etc/passwd")}, u"symbolický odkaz"_s);
    // The name "pictures/x" is harmless by itself; written through the link to "..", it would land
    // one level higher.
    AddHostile("link as a folder", {Exe(), Link("pictures", ".."), ZipEntry::File("pictures/x", "x")},
               u"symbolický odkaz"_s);
    AddHostile("named pipe", {Exe(), Fifo("pipe")}, u"zvláštní soubor"_s);
    // On a file system that ignores case these are one file, and the second would overwrite the
    // first.
    AddHostile("names differing in case",
               {Exe(), ZipEntry::File("info.htm", "a"), ZipEntry::File("INFO.HTM", "b")}, u"kolidující"_s);
    // No folder entry is needed for the clash: "pictures/a.png" implies a folder where a file
    // already stands.
    AddHostile("file, then a folder of its name",
               {Exe(), ZipEntry::File("pictures", "a"), ZipEntry::File("pictures/a.png", "b")},
               u"kolidující"_s);
    AddHostile("folder, then a file of its name",
               {Exe(), ZipEntry::Folder("pictures/"), ZipEntry::File("Pictures", "b")}, u"kolidující"_s);
    AddHostile("reserved name Temp", {Exe(), ZipEntry::File("Temp/x.txt", "x")}, u"vyhrazený"_s);
    AddHostile("reserved name Update", {Exe(), ZipEntry::File(update::UpdaterFileName(), "x", true)},
               u"vyhrazený"_s);
    AddHostile("reserved name NewVersion", {Exe(), ZipEntry::File(update::NewVersionFileName(), "x", true)},
               u"vyhrazený"_s);
    // Reserved names hold regardless of letter case.
    AddHostile("reserved name Update.zip", {Exe(), ZipEntry::File("update.ZIP", "x")}, u"vyhrazený"_s);
    // 2 MiB of zeros pack into very little, so the bound of 1 MiB has to apply to the unpacked
    // size.
    AddHostile("unpacked size over the bound",
               {Exe(), ZipEntry::File("big.bin", std::string(2 * 1024 * 1024, '\0'))}, u"příliš velký"_s,
               TotalBound(1024 * 1024));
    // The header says 1000 bytes but 1 MiB comes out, so the unpacker must count what it really
    // gets and not rely on the declared size.
    AddHostile("more data than declared", {Exe(), ZipEntry::File("bomb.bin", std::string(1024 * 1024, '\0'))},
               u"větší, než archiv uvádí"_s, DeclaredSize(u"bomb.bin"_s, 1000));
    AddHostile("less data than declared", {Exe(), ZipEntry::File("short.bin", std::string(1000, 'x'))},
               u"poškozený"_s, DeclaredSize(u"short.bin"_s, 5000));
    // With the program there are four entries against a bound of 3.
    AddHostile("too many entries",
               {Exe(), ZipEntry::File("a", "a"), ZipEntry::File("b", "b"), ZipEntry::File("c", "c")},
               u"příliš mnoho"_s, EntryBound(3));
    AddHostile("no executable", {ZipEntry::File("info.htm", "<html></html>")}, u"neobsahuje program"_s);
    AddHostile("executable only in a sub-folder",
               {ZipEntry::File("bin/" + update::ExecutableFileName(), "x", true)}, u"neobsahuje program"_s);
    // A folder of the right name does not count: the program has to be a file at the top level.
    AddHostile("executable name as a folder",
               {ZipEntry::Folder(update::ExecutableFileName() + "/"),
                ZipEntry::File(update::ExecutableFileName() + "/x", "x")},
               u"neobsahuje program"_s);
    AddHostile("not a ZIP archive", {}, u"není čitelný archiv"_s);
}

void ArchiveTest::hostileArchive() {
    QFETCH(Entries, entries);
    QFETCH(qulonglong, maxTotalBytes);
    QFETCH(qulonglong, maxEntries);
    QFETCH(QString, declaredSizeOf);
    QFETCH(qulonglong, declaredSize);
    QFETCH(QByteArray, patchFrom);
    QFETCH(QByteArray, patchTo);
    QFETCH(QString, reason);

    QTemporaryDir root;
    // The station lies one level below the root, so a file written beside it would still show up
    // in the compared tree.
    const fs::path station = PathOf(root) / "station";
    fs::create_directories(station);
    WriteBytes(station / update::ExecutableFileName(), "old program");
    const fs::path archive = station / "Update.zip";
    if (entries.empty()) {
        // Begins with the signature of a ZIP entry but has no central directory, so a check of the
        // first bytes alone would let it pass.
        WriteBytes(archive, "PK\x03\x04 this is not an archive");
    } else {
        for (ZipEntry& entry : entries) {
            const auto at = entry.name.find("@ROOT@");
            if (at != std::string::npos) {
                // 6 is the length of "@ROOT@". The entries are a local copy, so the table row
                // keeps its placeholder.
                entry.name.replace(at, 6, PathOf(root).generic_string());
            }
        }
        WriteZip(archive, entries);
    }
    if (!declaredSizeOf.isEmpty()) {
        // The patch follows the writing, since WriteZip produces the file to be altered. ZIP
        // headers hold this size in 32 bits, hence the cast.
        PatchDeclaredSize(archive, declaredSizeOf.toStdString(), static_cast<std::uint32_t>(declaredSize));
    }
    if (!patchFrom.isEmpty()) {
        PatchBytes(archive, patchFrom.toStdString(), patchTo.toStdString());
    }
    update::UnpackLimits limits;
    if (maxTotalBytes != 0) {
        limits.maxTotalBytes = maxTotalBytes;
    }
    if (maxEntries != 0) {
        limits.maxEntries = maxEntries;
    }
    // Taken once the archive is in place, so that a difference later can only come from unpacking.
    const std::vector<std::string> before = Tree(PathOf(root));

    const update::UnpackResult result = update::UnpackUpdate(archive, update::TempPath(station), limits);
    QVERIFY(!result.ok);
    QVERIFY2(QString::fromStdString(result.reason.Czech()).contains(reason), result.reason.Czech().c_str());
    // Nothing written anywhere: no "Temp", nothing beside or above it.
    QCOMPARE(Tree(PathOf(root)), before);
}

void ArchiveTest::goodArchiveWithSubFolder() {
    QTemporaryDir root;
    const fs::path station = PathOf(root);
    const fs::path archive = station / "Update.zip";
    ZipEntry exe = Exe();
    exe.executable = false; // made executable all the same
    WriteZip(archive, {exe, ZipEntry::File("info.htm", "<html><img src=\"pictures/okno.png\"></html>"),
                       ZipEntry::Folder("pictures/"), ZipEntry::File("pictures/okno.png", "PNG"),
                       ZipEntry::File("pictures\\deep\\a.txt", "deep"),
                       ZipEntry::File("pictures/obrázek.png", "UTF-8 name"),
                       ZipEntry::File("tool.sh", "#!/bin/sh\n", true), ZipEntry::File(".hidden/x", "hidden"),
                       ZipEntry::File("empty.txt", "")});

    const update::UnpackResult result = update::UnpackUpdate(archive, update::TempPath(station));
    QVERIFY2(result.ok, result.reason.Czech().c_str());
    const fs::path temp = update::TempPath(station);
    // The list is compared in order, so the program's name has to sort between "info.htm" and
    // "pictures/". The backslashes in "pictures\deep\a.txt" are taken as separators, and
    // "pictures/deep/" is created although the archive has no entry for it.
    QCOMPARE(Tree(temp), (std::vector<std::string>{".hidden/", ".hidden/x", "empty.txt", "info.htm",
                                                   update::ExecutableFileName(), "pictures/",
                                                   "pictures/deep/", "pictures/deep/a.txt",
                                                   "pictures/obrázek.png", "pictures/okno.png", "tool.sh"}));
    QCOMPARE(ReadBytes(temp / update::ExecutableFileName()), Exe().data);
    QCOMPARE(ReadBytes(temp / "pictures" / "deep" / "a.txt"), std::string("deep"));
    // A UTF-8 name (u8): a plain string is in the ANSI code page on Windows.
    QCOMPARE(ReadBytes(temp / "pictures" / u8"obrázek.png"), std::string("UTF-8 name"));
    QCOMPARE(ReadBytes(temp / "empty.txt"), std::string());
#ifndef Q_OS_WIN
    // The program gets its mode in spite of the cleared flag, tool.sh gets it from the flag in the
    // archive. The check is left out on Windows, which has no such mode bits.
    QCOMPARE(Mode(temp / update::ExecutableFileName()), kExecutable);
    QCOMPARE(Mode(temp / "tool.sh"), kExecutable);
    QCOMPARE(Mode(temp / "info.htm"), kPlain);
    QCOMPARE(Mode(temp / "pictures" / "okno.png"), kPlain);
#endif
}

void ArchiveTest::acceptedArchiveReplacesOldTemp() {
    QTemporaryDir root;
    const fs::path station = PathOf(root);
    const fs::path temp = update::TempPath(station);
    fs::create_directories(temp / "old");
    WriteBytes(temp / "old" / "stale.txt", "left from an earlier attempt");

    // A refused archive leaves "Temp" as it was ...
    WriteZip(station / "refused.zip", {Exe(), ZipEntry::File("../escape.txt", "x")});
    // The refusal has to come before the old folder is touched; clearing it first would lose its
    // content for nothing.
    QVERIFY(!update::UnpackUpdate(station / "refused.zip", temp).ok);
    QCOMPARE(Tree(temp), (std::vector<std::string>{"old/", "old/stale.txt"}));

    // ... an accepted one replaces it: stale files are never installed with it.
    WriteZip(station / "Update.zip", {Exe(), ZipEntry::File("info.htm", "new")});
    const update::UnpackResult result = update::UnpackUpdate(station / "Update.zip", temp);
    QVERIFY2(result.ok, result.reason.Czech().c_str());
    // Neither "old/" nor its file is left, so the new content is not merged into the old folder.
    QCOMPARE(Tree(temp), (std::vector<std::string>{"info.htm", update::ExecutableFileName()}));
}

ORVANA_TEST_CLASS(ArchiveTest)
#include "tst_archive.moc"
