#include "update/version.h"

#include "platform/version.h"
#include "text/fields.h"

#include <QString>
#include <optional>
#include <vector>

namespace update {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Groups of decimal digits joined by ".", at least two groups.
bool IsVersion(std::string_view text) {
    // `groups` counts the groups closed by a dot, `digits` the length of the open one. "1.2" ends
    // with 1 and 1 and passes; "1" has no closed group, "1." no open digits, and "1..2" fails at
    // the second dot.
    std::size_t groups = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        if (IsDigit(c)) {
            ++digits;
        } else if (c == '.' && digits > 0) {
            ++groups;
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0 && groups >= 1;
}

std::optional<std::uint64_t> ParseByteCount(std::string_view text) {
    // The largest value, 18 nines, is below the signed 64-bit limit of about 9.2 * 10^18. With a
    // leading minus refused as well, the cast below cannot turn a negative number into a huge one.
    constexpr std::size_t kMaxDigits = 18; // always fits in 64 bits
    if (text.empty() || text.size() > kMaxDigits || text.front() == '-') {
        return std::nullopt;
    }
    const std::optional<long long> value = text::ParseDecimal(text);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*value);
}

// The first line of the answer (up to a carriage return, a line feed or a
// zero byte), without a leading UTF-8 byte order mark; nullopt when the
// answer holds no line at all.
std::optional<std::string_view> FirstLine(std::string_view body) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (body.substr(0, kBom.size()) == kBom) {
        body.remove_prefix(kBom.size());
    }
    body = body.substr(0, body.find('\0'));
    if (body.empty()) {
        return std::nullopt;
    }
    // A body that starts with a line break gives an empty line, not nullopt, so ParseVersionAnswer
    // treats it as malformed and not as an empty answer.
    return body.substr(0, body.find_first_of("\r\n"));
}

} // namespace

std::string GetProgramVersion(bool bare) {
    const auto v = platform::ProgramFileVersion();
    std::string text = std::to_string(v[0]) + '.' + std::to_string(v[1]) + '.' + std::to_string(v[2]) + '.' +
                       std::to_string(v[3]);
    return bare ? text : " v" + text;
}

std::string SizeText(std::uint64_t bytes, const QLocale& locale) {
    QLocale format = locale;
    // The locale keeps its decimal sign but loses the thousands separator, so 1234 MB stays
    // "1234".
    format.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Decimal megabytes: 52'400'000 bytes become 52.4 and are shown with one decimal, 120'000'000
    // become "(120 MB)".
    const double megabytes = static_cast<double>(bytes) / 1'000'000.0;
    // From 99.95 on one decimal would round to "100.0" and more.
    const int decimals = megabytes < 99.95 ? 1 : 0;
    return "(" + format.toString(megabytes, 'f', decimals).toStdString() + " MB)";
}

VersionAnswer ParseVersionAnswer(int status, std::string_view body, const QLocale& locale) {
    VersionAnswer answer;
    // Status 0 and an empty body both report the program's own version and leave `valid` unset
    // here, whereas other unusable answers leave the version unset too.
    if (status == 0) {
        answer.version = GetProgramVersion(true);
        return answer;
    }
    if (status < 200 || status > 299) {
        return answer;
    }
    const auto line = FirstLine(body);
    if (!line) {
        answer.version = GetProgramVersion(true);
        return answer;
    }
    if (line->find(';') == std::string_view::npos || line->find('.') == std::string_view::npos) {
        return answer;
    }
    const std::vector<std::string> fields = text::SplitFields(*line, ';');
    // Further fields after the third are ignored, so a longer line is still understood.
    if (fields.size() < 3 || !IsVersion(fields[0])) {
        return answer;
    }
    const auto bytes = ParseByteCount(fields[1]);
    if (!bytes) {
        return answer;
    }
    answer.version = fields[0];
    answer.sizeBytes = *bytes;
    answer.sizeText = SizeText(*bytes, locale);
    answer.runSwitch = fields[2];
    // "off" keeps version and size filled in but makes the answer not valid, which rules out both
    // offers below. Any other switch leaves it valid.
    answer.terminate = answer.runSwitch == "off";
    answer.valid = !answer.terminate;
    return answer;
}

bool OfferAtStartup(const VersionAnswer& answer, std::string_view ownBareVersion) {
    return answer.valid && !answer.version.empty() && answer.version != ownBareVersion;
}

bool StartupContinues(const VersionAnswer& answer) {
    return answer.runSwitch == "on";
}

// Stricter than the offer at start-up, which accepts any switch but "off": here it must be exactly
// "on".
bool OfferOnConnection(const VersionAnswer& answer, std::string_view ownBareVersion) {
    return OfferAtStartup(answer, ownBareVersion) && answer.runSwitch == "on";
}

} // namespace update
