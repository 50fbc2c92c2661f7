// The settings file's lines in the Windows build: line ends and the byte
// order mark kept, CR LF for new files, values in the ANSI code page read.
#include "settings/ansicodepage.h"
#include "settings/inidocument.h"
#include "text/utf8.h"
#include "windows_test.h"

#include <windows.h>

namespace testsupport {

namespace {

struct LineCase {
    const char* name;
    std::string before;
    std::string after; // after Set("Chronyx", "Dir", "C:\\Závod")
};

void LineEndsAndBom() {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<LineCase> cases{
        {"empty file: CR LF, no BOM", "", "[Chronyx]\r\nDir=C:\\Závod\r\n"},
        {"BOM and CR LF kept", bom + "[ID]\r\nUser=1\r\n",
         bom + "[ID]\r\nUser=1\r\n\r\n[Chronyx]\r\nDir=C:\\Závod\r\n"},
        {"LF file stays LF", "[Chronyx]\nIP=localhost\n", "[Chronyx]\nIP=localhost\nDir=C:\\Závod\n"},
        {"value replaced in its CR LF line", bom + "[Chronyx]\r\nDir=D:\\old\r\nIP=x\r\n",
         bom + "[Chronyx]\r\nDir=C:\\Závod\r\nIP=x\r\n"},
        {"last line without its end", "[Chronyx]\r\nDir=D:\\old", "[Chronyx]\r\nDir=C:\\Závod"},
    };
    for (const LineCase& c : cases) {
        settings::IniDocument document(c.before);
        document.Set("Chronyx", "Dir", "C:\\Závod");
        CheckEqual(document.Text(), c.after, c.name);
    }
}

void ValuesOfCrLfLines() {
    const settings::IniDocument document("\xEF\xBB\xBF[chronyx]\r\nDIR = C:\\Závod \r\nip=\r\n");
    CheckEqual(document.Value("Chronyx", "Dir"), std::optional<std::string_view>("C:\\Závod"),
               "the value of a CR LF line");
    CheckEqual(document.Value("Chronyx", "IP"), std::optional<std::string_view>(""), "an empty value");
    Check(document.LooksLikeSettings(), "a settings file with a BOM does not look like one");
}

// Whatever the system's ANSI code page (the manifest asks for UTF-8, where
// the windows-1250 reading takes over), "Závod" written by an older program
// comes back as UTF-8, and no byte makes the reading fail.
void AnsiCodePage() {
    const std::string read = settings::FromAnsiCodePage("C:\\Z\xE1vod");
    CheckEqual(read, std::string("C:\\Závod"),
               "windows-1250 \"Závod\" read as '" + read + "' (code page " + std::to_string(GetACP()) + ")");
    std::string every;
    for (int b = 1; b < 256; ++b) {
        every.push_back(static_cast<char>(b));
    }
    Check(text::IsValidUtf8(settings::FromAnsiCodePage(every)), "a reading is not valid UTF-8");
}

const Register cases({
    {"settings file: line ends and BOM", LineEndsAndBom},
    {"settings file: values of CR LF lines", ValuesOfCrLfLines},
    {"settings file: ANSI code page", AnsiCodePage},
});

} // namespace

} // namespace testsupport
