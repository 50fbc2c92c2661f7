// The settings file as the operator (or anyone with access to the folder)
// may leave it: reading never throws and gives one-line values, a save keeps
// what it does not write, a refused save leaves the file as it was, the
// stored password is never read as something that is not typed text, and the
// update key it may hold gives a key or a reason.

#include "fuzz_support.h"
#include "settings/settings.h"
#include "update/signature.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

fs::path g_file;

void WriteFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool OneLine(const std::string& value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool IsTypedText(std::string_view text) {
    if (!fuzzsupport::IsValidUtf8(text)) {
        return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

bool IsLowerHex(std::string_view text) {
    return text.size() % 2 == 0 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// A stored password: a value that is not a protected one of this user reads
// as typed text or not at all, and an upgraded value reads back the same.
void CheckPassword(std::string code) {
    settings::TConfig config;
    config.Code = code;
    const std::string plain = settings::DecodePassword(config);
    if (plain.empty()) {
        // Kept as it was, unless it was the older form of the empty password
        // (a single digit, which is ignored): that one is upgraded to empty.
        FUZZ_CHECK(config.Code == code || (config.Code.empty() && code.size() == 1));
        return;
    }
    // Nothing the fuzzer writes was protected with this process's fresh key.
    FUZZ_CHECK(IsTypedText(plain));
    if (config.Code != code) {
        FUZZ_CHECK(IsLowerHex(config.Code));
        settings::TConfig again;
        again.Code = config.Code;
        FUZZ_CHECK(settings::DecodePassword(again) == Trimmed(plain));
        FUZZ_CHECK(again.Code == config.Code);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The key that protects passwords is made in the user's configuration
    // folder: keep it, like every other file, inside the scratch folder.
    const fs::path& scratch = fuzzsupport::ScratchFolder();
    const fs::path config = scratch / "config";
    fs::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("HOME", scratch.c_str(), 1);
    g_file = scratch / "orvana_ruru.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WriteFile(g_file, bytes);

    settings::TConfig config;
    settings::LoadConfig(config, g_file);
    for (const std::string* value :
         {&config.User, &config.Code, &config.Dir, &config.IP, &config.URL, &config.NAT, &config.CLUB}) {
        FUZZ_CHECK(OneLine(*value));
    }
    CheckPassword(config.Code);
    CheckPassword(std::string(bytes.substr(0, 256)));

    const update::TrustedKey trusted = update::LoadTrustedKey(g_file);
    FUZZ_CHECK(trusted.ok != !trusted.reason.Empty());

    // A save writes its own keys and keeps every other value; a refused save
    // leaves the file byte for byte as it was.
    settings::TConfig changed = config;
    changed.NAT = config.NAT == "1" ? "0" : "1";
    changed.CLUB = "1";
    if (const auto saved = settings::SaveSettings(changed, g_file); !saved) {
        FUZZ_CHECK(!saved.reason.Czech().empty());
        FUZZ_CHECK(ReadFile(g_file) == bytes);
        return 0;
    }
    settings::TConfig reread;
    settings::LoadConfig(reread, g_file);
    FUZZ_CHECK(reread.User == config.User);
    FUZZ_CHECK(reread.Code == config.Code);
    FUZZ_CHECK(reread.Dir == config.Dir);
    FUZZ_CHECK(reread.IP == config.IP);
    FUZZ_CHECK(reread.URL == config.URL);
    FUZZ_CHECK(reread.NAT == changed.NAT);
    FUZZ_CHECK(reread.CLUB == "1");
    return 0;
}
