/*
 * Holds an INI file as a list of lines with their exact text and line ends, so Text returns the
 * bytes that were read except where Set changed or added lines. The constructor cuts the input and
 * Parse classifies each line under the section in force at that point. Find searches those lines
 * for Value and Set alike, so both act on the same entry. Entries store offsets into their own
 * text, which must be updated whenever that text changes.
 */
#include "settings/inidocument.h"

#include <algorithm>
#include <cstddef>

namespace settings {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

#ifdef _WIN32
constexpr std::string_view kDefaultLineEnd = "\r\n";
#else
constexpr std::string_view kDefaultLineEnd = "\n";
#endif

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t SkipBlanks(std::string_view text, std::size_t from) {
    while (from < text.size() && IsBlank(text[from])) {
        ++from;
    }
    return from;
}

// `begin` is a floor: a range of only blanks gives `begin` itself, so the length computed from it
// is zero and never wraps around.
std::size_t TrimBlanksBefore(std::string_view text, std::size_t end, std::size_t begin) {
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return end;
}

// Only A to Z are folded, whatever the locale; bytes of non-ASCII letters must match exactly.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool HoldsControlCharacter(std::string_view text) {
    return std::ranges::any_of(text, [](char c) {
        // Without the cast, bytes of non-ASCII letters could be negative and count as control
        // characters.
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20U && c != '\t') || b == 0x7FU;
    });
}

} // namespace

IniDocument::IniDocument(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom)) {
        bom_ = true;
        bytes.remove_prefix(kUtf8Bom.size());
    }
    // An empty name is the section of lines before the first header. No value at all means the
    // lines follow a broken header, and Find skips those.
    std::optional<std::string> section = std::string();
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", begin);
        std::size_t next = bytes.size();
        std::string_view lineEnd;
        if (end == std::string_view::npos) {
            end = bytes.size();
        } else {
            // A pair "\r\n" is one line end; a lone carriage return or line feed counts as well.
            // Taking the pair as two would add an empty line after every line.
            next = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
            lineEnd = bytes.substr(end, next - end);
        }
        // The first line end found sets the style for lines added later. It stays empty when the
        // input has none, and the platform's default is used after the loop.
        if (lineEnd_.empty()) {
            lineEnd_ = std::string(lineEnd);
        }
        Line line = Parse(std::string(bytes.substr(begin, end - begin)), std::string(lineEnd), section);
        if (line.kind == Kind::Section) {
            section = line.name;
        } else if (line.kind == Kind::BrokenSection) {
            // Keeping the previous section here would assign the entries under an unreadable
            // header to the wrong section.
            section.reset();
        }
        lines_.push_back(std::move(line));
        begin = next;
    }
    if (lineEnd_.empty()) {
        lineEnd_ = std::string(kDefaultLineEnd);
    }
}

IniDocument::Line IniDocument::Parse(std::string text, std::string end,
                                     const std::optional<std::string>& section) {
    Line line;
    line.text = std::move(text);
    line.end = std::move(end);
    line.section = section;
    const std::string_view t = line.text;
    const std::size_t start = SkipBlanks(t, 0);
    if (start == t.size()) {
        line.kind = Kind::Blank;
        return line;
    }
    if (t[start] == ';' || t[start] == '#') {
        line.kind = Kind::Comment;
        return line;
    }
    if (t[start] == '[') {
        const std::size_t close = t.find(']', start + 1);
        if (close == std::string_view::npos) {
            line.kind = Kind::BrokenSection;
            return line;
        }
        // "[ Main ] x" gives the name "Main"; what follows the bracket is ignored for the name but
        // stays in the line's text.
        const std::size_t nameBegin = SkipBlanks(t, start + 1);
        const std::size_t nameEnd = TrimBlanksBefore(t, close, nameBegin);
        line.kind = Kind::Section;
        line.name = std::string(t.substr(nameBegin, nameEnd - nameBegin));
        line.section = line.name;
        return line;
    }
    const std::size_t equals = t.find('=', start);
    // A line such as "=x" has no key and is kept as it is, without being an entry.
    if (equals == std::string_view::npos || equals == start) {
        line.kind = Kind::Other;
        return line;
    }
    line.kind = Kind::Entry;
    line.name = std::string(t.substr(start, TrimBlanksBefore(t, equals, start) - start));
    // In " key = a b " the name is "key", `equals` is 5, the value begins at 7 and ends at 10,
    // giving "a b". Only the first "=" divides, so later ones belong to the value.
    line.equals = equals;
    line.valueBegin = SkipBlanks(t, equals + 1);
    line.valueEnd = TrimBlanksBefore(t, t.size(), line.valueBegin);
    return line;
}

std::optional<std::size_t> IniDocument::Find(std::string_view section, std::string_view key) const {
    // Runs from the end, so the last of several equal keys wins. The decrement inside the test
    // lets the unsigned index reach 0 without wrapping.
    for (std::size_t i = lines_.size(); i-- > 0;) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Entry && line.section && SameName(*line.section, section) &&
            SameName(line.name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// The view points into the stored line, so a later Set can invalidate it; copy the value to keep
// it.
std::optional<std::string_view> IniDocument::Value(std::string_view section, std::string_view key) const {
    const auto at = Find(section, key);
    if (!at) {
        return std::nullopt;
    }
    const Line& line = lines_[*at];
    return std::string_view(line.text).substr(line.valueBegin, line.valueEnd - line.valueBegin);
}

void IniDocument::EndLastLine() {
    // Without an end on the last line, the next line appended would run on from its text.
    if (!lines_.empty() && lines_.back().end.empty()) {
        lines_.back().end = lineEnd_;
    }
}

// `key` and `value` must hold no line breaks, since a break would be read back as a separate line.
void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (const auto at = Find(section, key)) {
        // The blanks between "=" and an old value stay; after an empty one
        // they are trailing blanks and go with it.
        Line& line = lines_[*at];
        // "key = old" keeps 6 characters and becomes "key = new"; "key =" followed by blanks keeps
        // 5 and becomes "key =new".
        const std::size_t keep = line.valueBegin < line.valueEnd ? line.valueBegin : line.equals + 1;
        line.text = line.text.substr(0, keep) + std::string(value);
        line.valueBegin = keep;
        line.valueEnd = line.text.size();
        return;
    }

    std::optional<std::size_t> header;
    for (std::size_t i = lines_.size(); i-- > 0;) {
        if (lines_[i].kind == Kind::Section && SameName(lines_[i].name, section)) {
            header = i;
            break;
        }
    }
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    if (!header) {
        EndLastLine();
        // Sets the new section off with one blank line, unless the document is empty or already
        // ends with one.
        if (!lines_.empty() && lines_.back().kind != Kind::Blank) {
            lines_.push_back(Parse(std::string(), lineEnd_, lines_.back().section));
        }
        lines_.push_back(Parse("[" + std::string(section) + "]", lineEnd_, std::nullopt));
        lines_.push_back(Parse(keyLine, lineEnd_, std::string(section)));
        return;
    }

    // The new key goes after the section's last entry, so blank lines and comments before the next
    // header stay below it. With the header at 3, entries at 4 and 5 and a blank line at 6, it is
    // inserted at 6. Without entries it comes directly under the header.
    std::size_t after = *header;
    for (std::size_t i = *header + 1;
         i < lines_.size() && lines_[i].kind != Kind::Section && lines_[i].kind != Kind::BrokenSection; ++i) {
        if (lines_[i].kind == Kind::Entry) {
            after = i;
        }
    }
    // The line above may be the last of the file and lack a line end.
    if (lines_[after].end.empty()) {
        lines_[after].end = lineEnd_;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                  Parse(keyLine, lineEnd_, lines_[*header].name));
}

bool IniDocument::LooksLikeSettings() const {
    std::size_t written = 0;
    std::size_t recognised = 0;
    for (const Line& line : lines_) {
        if (line.kind == Kind::Blank) {
            continue;
        }
        ++written;
        const bool settingsLine =
            line.kind == Kind::Comment || line.kind == Kind::Section || line.kind == Kind::Entry;
        if (settingsLine && !HoldsControlCharacter(line.text)) {
            ++recognised;
        }
    }
    // Half of the non-blank lines is enough: 2 of 4 pass, 1 of 3 does not. Multiplying avoids a
    // division by zero, and a document with no written lines passes.
    return recognised * 2 >= written;
}

std::string IniDocument::Text() const {
    std::string out;
    if (bom_) {
        out.append(kUtf8Bom);
    }
    // Each line brings its own end, so a file with mixed line ends stays mixed.
    for (const Line& line : lines_) {
        out.append(line.text);
        out.append(line.end);
    }
    return out;
}

} // namespace settings
