#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// The settings file as the lines that stand in it, for reading a few keys and
// changing their values while every other byte stays as it was: lines of any
// kind, their line ends (CR LF, LF or CR, each line its own), a byte order mark
// and bytes in any encoding.
//
// A line is read as
// - blank: only blanks (spaces and tabs);
// - a comment: ";" or "#" after optional blanks;
// - a section header: "[", the name and "]" (blanks around the name do not
//   count, text after "]" is ignored);
// - a key line: a name, "=" and the value, the rest of the line (blanks around
//   the name and the value do not count);
// - anything else (a header without its "]", a line without "=" or without a
//   name before it) is kept but means nothing. Key lines after a header without
//   its "]" belong to no section until the next header.
// Section and key names match without regard to ASCII letter case; sections
// of the same name count as one. A key given more than once counts with its
// last line.
class IniDocument {
public:
    // The whole file; an empty text is a file without lines.
    explicit IniDocument(std::string_view bytes);

    // The value of the key as its line holds it (raw bytes, blanks around it
    // left out), nullopt when the key or its section is missing.
    std::optional<std::string_view> Value(std::string_view section, std::string_view key) const;

    // Gives the key the value: in its line where it stands (the name, the "="
    // and the blanks after it as they are), or, when missing, as a new line
    // after the last key line of the section's last header, or in a new section
    // at the end of the file after an empty line. New lines take the line end
    // of the file's first line. The value must not hold a line end.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // Whether the text is a settings file at all: at least half of its lines
    // that are not blank are comments, section headers or key lines that hold
    // no control character (a tab aside). A text without such lines counts
    // as one.
    bool LooksLikeSettings() const;

    // The file's bytes.
    std::string Text() const;

private:
    enum class Kind { Blank, Comment, Section, BrokenSection, Entry, Other };

    struct Line {
        std::string text; // without its line end
        std::string end;  // "\r\n", "\n", "\r", or empty on a last line without one
        Kind kind = Kind::Other;
        // Section: its name; Entry: the key's name.
        std::string name;
        // Entry: the section it belongs to; nullopt after a broken header.
        // Keys before the first header belong to the section "".
        std::optional<std::string> section;
        std::size_t equals = 0;     // Entry: where its "=" stands
        std::size_t valueBegin = 0; // Entry: the value, blanks around it left out
        std::size_t valueEnd = 0;
    };

    static Line Parse(std::string text, std::string end, const std::optional<std::string>& section);
    std::optional<std::size_t> Find(std::string_view section, std::string_view key) const;
    void EndLastLine();

    std::vector<Line> lines_;
    bool bom_ = false;
    std::string lineEnd_;
};

} // namespace settings
