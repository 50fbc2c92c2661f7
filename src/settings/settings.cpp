#include "settings/settings.h"

#include "platform/secret.h"
#include "settings/ansicodepage.h"
#include "settings/inidocument.h"
#include "text/fields.h"
#include "text/utf8.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace settings {

namespace {

// The context of the operator's texts in the English catalogue.
constexpr const char* kContext = "settings";
constexpr const char* kWriteFailed = QT_TRANSLATE_NOOP("settings", "zápis se nezdařil (%1)");

QString ToQString(const fs::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

std::string Shown(fs::path path) {
    return text::Utf8(path.make_preferred());
}

struct FileText {
    enum class State { Missing, Read, Unreadable, NotText };
    State state = State::Missing;
    std::string bytes;
    orvana::OperatorText problem; // why it could not be read
};

FileText ReadSettingsFile(const fs::path& file) {
    FileText text;
    if (file.empty()) {
        return text;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) {
        return text;
    }
    if (ec || !fs::is_regular_file(status)) {
        text.state = FileText::State::Unreadable;
        text.problem =
            ec ? orvana::OperatorText::Verbatim(ec.message())
               : orvana::OperatorText(kContext, QT_TRANSLATE_NOOP("settings", "nejde o obyčejný soubor"));
        return text;
    }
    QFile in(ToQString(file));
    if (!in.open(QIODevice::ReadOnly)) {
        text.state = FileText::State::Unreadable;
        text.problem = orvana::OperatorText::Verbatim(in.errorString().toStdString());
        return text;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        text.state = FileText::State::Unreadable;
        text.problem = orvana::OperatorText::Verbatim(in.errorString().toStdString());
        return text;
    }
    if (bytes.contains('\0')) {
        text.state = FileText::State::NotText;
        return text;
    }
    text.state = FileText::State::Read;
    text.bytes = bytes.toStdString();
    return text;
}

// A value as the station uses it: UTF-8. One that is not was written by an
// older program or an editor in the system's ANSI code page.
std::string ValueText(std::string_view raw) {
    return text::IsValidUtf8(raw) ? std::string(raw) : FromAnsiCodePage(raw);
}

struct Entry {
    const char* section;
    const char* key;
    const std::string& value;
};

SaveStatus Fail(const fs::path& file, orvana::OperatorText reason, bool fileExisted) {
    const char* pattern =
        fileExisted
            ? QT_TRANSLATE_NOOP(
                  "settings", "Nastavení se nepodařilo uložit do souboru „%1“: %2. Soubor zůstal beze změny.")
            : QT_TRANSLATE_NOOP("settings", "Nastavení se nepodařilo uložit do souboru „%1“: %2.");
    return SaveStatus::Failure(orvana::OperatorText(
        kContext, pattern, {orvana::OperatorText::Verbatim(Shown(file)), std::move(reason)}));
}

orvana::OperatorText Why(const char* pattern, std::vector<orvana::OperatorText> values = {}) {
    return {kContext, pattern, std::move(values)};
}

orvana::OperatorText Words(std::string words) {
    return orvana::OperatorText::Verbatim(std::move(words));
}

// Why the written file could not be synced to the disk, empty when it was.
// A full disk may show only here, when the space is taken as the data goes
// out. A file system that cannot sync counts as synced.
std::string SyncProblem([[maybe_unused]] QSaveFile& out) {
#ifdef _WIN32
    // commit() flushes the file buffers itself
#else
    if (::fsync(out.handle()) != 0 && errno != EINVAL) {
        return std::generic_category().message(errno);
    }
#endif
    return {};
}

#ifndef _WIN32
// After the rename the folder entry must reach the disk too, or a power cut
// could bring back the previous file.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

SaveStatus Save(const fs::path& file, std::initializer_list<Entry> entries) {
    if (file.empty()) {
        return Fail(file, Why(QT_TRANSLATE_NOOP("settings", "umístění programu nelze zjistit")), false);
    }
    const FileText old = ReadSettingsFile(file);
    const bool existed = old.state != FileText::State::Missing;
    for (const Entry& entry : entries) {
        if (entry.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return Fail(
                file,
                Why(QT_TRANSLATE_NOOP("settings", "hodnota klíče %1 v části %2 obsahuje konec řádku a do "
                                                  "souboru ji nelze zapsat"),
                    {Words(entry.key), Words(entry.section)}),
                existed);
        }
    }
    if (old.state == FileText::State::Unreadable) {
        return Fail(file,
                    Why(QT_TRANSLATE_NOOP("settings", "stávající soubor nelze přečíst (%1)"), {old.problem}),
                    existed);
    }
    if (old.state == FileText::State::NotText) {
        return Fail(file,
                    Why(QT_TRANSLATE_NOOP("settings", "stávající soubor není textový soubor nastavení")),
                    existed);
    }

    IniDocument document(old.bytes);
    if (!document.LooksLikeSettings()) {
        return Fail(
            file,
            Why(QT_TRANSLATE_NOOP("settings", "obsah souboru nevypadá jako nastavení (soubor je zřejmě "
                                              "poškozený nebo jde o jiný soubor)")),
            existed);
    }
    for (const Entry& entry : entries) {
        // A value the station did not change keeps its line as it stands,
        // in whatever encoding it was written.
        const auto stored = document.Value(entry.section, entry.key);
        if (!stored || ValueText(*stored) != entry.value) {
            document.Set(entry.section, entry.key, entry.value);
        }
    }
    const std::string data = document.Text();

    const fs::path folder = file.parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            return Fail(
                file, Why(QT_TRANSLATE_NOOP("settings", "složku nelze vytvořit (%1)"), {Words(ec.message())}),
                existed);
        }
    }

    // A temporary file beside the target, synced and renamed over it: the
    // settings file is always either the old one or the new one, whole.
    QSaveFile out(ToQString(file));
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        return Fail(file,
                    Why(QT_TRANSLATE_NOOP("settings", "soubor nelze otevřít pro zápis (%1)"),
                        {Words(out.errorString().toStdString())}),
                    existed);
    }
    // Every byte must be on the disk before the rename. commit() alone lets
    // a write that fails while its buffer is flushed (a full disk) pass, and
    // puts the cut-off file in place of the old one.
    const auto size = static_cast<qint64>(data.size());
    std::string problem;
    if (out.write(data.data(), size) != size || !out.flush()) {
        problem = out.errorString().toStdString();
    } else {
        problem = SyncProblem(out);
    }
    if (!problem.empty()) {
        out.cancelWriting();
        return Fail(file, Why(kWriteFailed, {Words(problem)}), existed);
    }
    if (!out.commit()) {
        return Fail(file, Why(kWriteFailed, {Words(out.errorString().toStdString())}), existed);
    }
#ifndef _WIN32
    SyncFolder(folder);
#endif
    return SaveStatus::Success();
}

// Leading and trailing blanks and control characters, as the window's entries trim.
std::string Trimmed(std::string_view text) {
    return std::string(text::TrimBlanks(text));
}

std::string ToHex(std::string_view bytes) {
    static constexpr std::string_view kDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex.push_back(kDigits[b >> 4U]);
        hex.push_back(kDigits[b & 0x0FU]);
    }
    return hex;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Hex text in either case, read in pairs; a single last digit is ignored.
// nullopt when any character is not a hex digit.
std::optional<std::string> FromHex(std::string_view hex) {
    if (!std::ranges::all_of(hex, [](char c) { return HexDigit(c) >= 0; })) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>((HexDigit(hex[i]) << 4) | HexDigit(hex[i + 1])));
    }
    return bytes;
}

// The older plain form holds what the operator typed: valid UTF-8 without
// control characters. Anything else (a value protected for another user, a
// damaged value) is not a password and must not be taken for one.
bool IsTypedText(std::string_view bytes) {
    if (!text::IsValidUtf8(bytes)) {
        return false;
    }
    // The control characters: C0 and DEL as single bytes, C1 (U+0080..U+009F)
    // as C2 80..C2 9F. In valid UTF-8 a C2 byte always leads a character.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
        if (c == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
            return false;
        }
    }
    return true;
}

// nullopt when the platform cannot protect the password.
std::optional<std::string> Protect(const std::string& trimmed) {
    if (trimmed.empty()) {
        return std::string();
    }
    const auto blob = platform::ProtectSecret(trimmed);
    if (!blob) {
        return std::nullopt;
    }
    return ToHex(blob.value);
}

} // namespace

void LoadConfig(TConfig& config) {
    LoadConfig(config, SettingsFilePath());
}

void LoadConfig(TConfig& config, const fs::path& file) {
    const FileText text = ReadSettingsFile(file);
    const IniDocument document(text.state == FileText::State::Read ? text.bytes : std::string());
    const auto read = [&document](const char* section, const char* key, const char* fallback) {
        const auto value = document.Value(section, key);
        return value ? ValueText(*value) : std::string(fallback);
    };
    config.User = read("ID", "User", "");
    config.Code = read("Code", "Value", "");
    config.Dir = read("Chronyx", "Dir", "");
    config.IP = read("Chronyx", "IP", "localhost");
    config.URL = read("WEB", "URL", "");
    config.NAT = read("Settings", "NAT", "0");
    config.CLUB = read("Settings", "CLUB", "0");
}

Presentation LoadPresentation(const fs::path& file) {
    const FileText text = ReadSettingsFile(file);
    const IniDocument document(text.state == FileText::State::Read ? text.bytes : std::string());
    const auto read = [&document](const char* section, const char* key) {
        const auto value = document.Value(section, key);
        return value ? Trimmed(ValueText(*value)) : std::string();
    };
    return Presentation{read("Settings", "Language"), read("Log", "Level")};
}

SaveStatus SaveConnection(const TConfig& config) {
    return SaveConnection(config, SettingsFilePath());
}

SaveStatus SaveConnection(const TConfig& config, const fs::path& file) {
    return Save(file, {{"ID", "User", config.User},
                       {"Code", "Value", config.Code},
                       {"Chronyx", "Dir", config.Dir},
                       {"Chronyx", "IP", config.IP}});
}

SaveStatus SaveSettings(const TConfig& config) {
    return SaveSettings(config, SettingsFilePath());
}

SaveStatus SaveSettings(const TConfig& config, const fs::path& file) {
    return Save(file, {{"Settings", "NAT", config.NAT}, {"Settings", "CLUB", config.CLUB}});
}

std::string EncodePassword(const std::string& plain) {
    return Protect(Trimmed(plain)).value_or(std::string());
}

std::string DecodePassword(TConfig& config) {
    const auto bytes = FromHex(config.Code);
    if (!bytes) {
        return {};
    }
    if (config.Code.size() % 2 == 0 && !bytes->empty()) {
        if (auto plain = platform::UnprotectSecret(*bytes)) {
            return std::move(plain.value);
        }
    }
    if (!IsTypedText(*bytes)) {
        return {};
    }
    // The older plain form: hand it on and keep only the protected form from
    // now on. If protection is unavailable, Code stays as it was rather than
    // losing the password.
    if (auto upgraded = Protect(Trimmed(*bytes))) {
        config.Code = std::move(*upgraded);
    }
    return *bytes;
}

} // namespace settings
