// The thin wrappers of the Windows API: secret protection (DPAPI), the
// version resource and the manifest, the program's path and arguments, and
// paths from UTF-8 text.
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/secret.h"
#include "platform/version.h"
#include "settings/settings.h"
#include "text/utf8.h"
#include "windows_test.h"

#include <windows.h>
#include <array>
#include <fstream>
#include <optional>
#include <sstream>

namespace testsupport {

namespace {

void SecretRoundTrip() {
    const std::array<std::string, 4> secrets{"heslo", "Žluťoučký kůň", std::string("a\0b", 3),
                                             std::string(5000, 'x')};
    for (const std::string& plain : secrets) {
        const auto blob = platform::ProtectSecret(plain);
        Check(blob.ok, "ProtectSecret failed: " + blob.reason);
        Check(blob.value.find(plain) == std::string::npos, "the protected form holds the secret readable");
        const auto back = platform::UnprotectSecret(blob.value);
        Check(back.ok && back.value == plain, "UnprotectSecret did not give the secret back");
    }
}

void SecretRefusesDamagedValues() {
    const auto protectedBlob = platform::ProtectSecret("heslo");
    Check(protectedBlob.ok, "ProtectSecret failed: " + protectedBlob.reason);
    const std::string* blob = &protectedBlob.value;
    // The sealed bytes and their signature stand at the end of the blob (its
    // header, with the provider and the algorithms, comes first and is not
    // all authenticated by every implementation).
    std::string accepted;
    for (std::size_t at = blob->size() - 48; at < blob->size(); ++at) {
        std::string damaged = *blob;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
        if (platform::UnprotectSecret(damaged)) {
            accepted += std::to_string(at) + " ";
        }
    }
    Check(accepted.empty(), "values damaged at byte " + accepted + "were accepted");
    Check(!platform::UnprotectSecret(blob->substr(0, blob->size() - 1)), "a cut value was accepted");
    Check(!platform::UnprotectSecret(""), "an empty value was accepted");
    const auto never = platform::UnprotectSecret("0123456789abcdef");
    Check(!never, "a value never protected was accepted");
    Check(!never.reason.empty(), "a refused value has no reason");
}

std::optional<std::wstring> VersionString(const std::vector<unsigned char>& data, const wchar_t* name) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040504B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), key.c_str(), &value, &length) || value == nullptr || length == 0) {
        return std::nullopt;
    }
    return std::wstring(static_cast<const wchar_t*>(value));
}

// The version resource is there and holds the project version: the station
// reads its version from it, and falls back silently to the compiled-in one,
// so the fallback alone would hide a missing resource.
void VersionResource() {
    const std::wstring self = platform::ExecutablePath().wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(self.c_str(), &ignored);
    Check(size > 0, "the program has no version resource");
    std::vector<unsigned char> data(size);
    Check(GetFileVersionInfoW(self.c_str(), 0, size, data.data()) != 0,
          "the version resource cannot be read");
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    Check(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) && info != nullptr,
          "the version resource has no fixed file information");
    const std::array<std::uint16_t, 4> fromResource{
        HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
        LOWORD(info->dwFileVersionLS)};
    const std::array<std::uint16_t, 4> project{ORVANA_VERSION_MAJOR, ORVANA_VERSION_MINOR,
                                               ORVANA_VERSION_PATCH, ORVANA_VERSION_TWEAK};
    CheckEqual(fromResource, project, "the resource's file version is not the project version");
    CheckEqual(platform::ProgramFileVersion(), project, "ProgramFileVersion is not the resource's version");
    const std::wstring expected =
        std::to_wstring(ORVANA_VERSION_MAJOR) + L"." + std::to_wstring(ORVANA_VERSION_MINOR) + L"." +
        std::to_wstring(ORVANA_VERSION_PATCH) + L"." + std::to_wstring(ORVANA_VERSION_TWEAK);
    CheckEqual(VersionString(data, L"FileVersion"), std::optional<std::wstring>(expected),
               "the FileVersion text is not the project version");
    CheckEqual(VersionString(data, L"ProductName"), std::optional<std::wstring>(L"Orvana Ruru"),
               "the product name is missing");
}

void Manifest() {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    Check(found != nullptr, "the program has no manifest");
    HGLOBAL loaded = LoadResource(nullptr, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    const std::string manifest(bytes, SizeofResource(nullptr, found));
    for (const char* part :
         {"level=\"asInvoker\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", ">UTF-8</activeCodePage>",
          ">PerMonitorV2</dpiAwareness>", ">true/pm</dpiAware>"}) {
        Check(manifest.find(part) != std::string::npos, std::string("the manifest lacks ") + part);
    }
}

// A copy of this program named like the station, in a folder with Czech
// letters, reports its path, the settings file's name and its arguments.
void PathsInCzechFolder() {
    const fs::path folder = CaseFolder("cesty");
    const fs::path copy = folder / "orvana_ruru.exe";
    fs::copy_file(platform::ExecutablePath(), copy);
    const fs::path report = folder / "probe.txt";
    const std::vector<std::string> arguments{"--probe", text::Utf8(report), "Závod č. 1", "a \"b\" c\\",
                                             "",        "x\\\\\"y"};
    const orvana::Status started = platform::StartDetached(copy, arguments, folder);
    Check(started.ok, "cannot start the copy: " + started.reason);
    Check(WaitFor([&] { return fs::exists(report); }, std::chrono::seconds(30)), "the copy wrote no report");
    std::istringstream lines(ReadFile(report));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        got.push_back(line);
    }
    std::vector<std::string> expected{text::Utf8(copy), text::Utf8(folder),
                                      text::Utf8(folder / "orvana_ruru.ini"), text::Utf8(folder)};
    expected.insert(expected.end(), arguments.begin() + 2, arguments.end());
    CheckEqual(got.size(), expected.size(), "the report has " + std::to_string(got.size()) + " lines");
    for (std::size_t i = 0; i < got.size(); ++i) {
        CheckEqual(got[i], expected[i],
                   "line " + std::to_string(i + 1) + ": '" + got[i] + "', not '" + expected[i] + "'");
    }
}

// Bytes that are not UTF-8 (a folder name from an .ini in the ANSI code
// page) never make a path throw; they become "?" and name no file.
void PathFromInvalidUtf8() {
    const fs::path valid = text::PathFromUtf8("C:\\Závod");
    CheckEqual(valid.wstring(), std::wstring(L"C:\\Z\u00e1vod"), "a UTF-8 path is read wrongly");
    CheckEqual(text::Utf8(valid), std::string("C:\\Závod"), "a path does not come back as UTF-8");
    fs::path invalid;
    try {
        invalid = text::PathFromUtf8("C:\\Z\xE1vod\\\xFF");
    } catch (const std::exception& e) {
        throw Failure(std::string("PathFromUtf8 threw: ") + e.what());
    }
    CheckEqual(invalid.wstring(), std::wstring(L"C:\\Z?vod\\?"), "invalid bytes are not replaced by '?'");
    // A name Windows allows but UTF-8 cannot hold (a lone surrogate) comes
    // back as text all the same.
    std::string back;
    try {
        back = text::Utf8(fs::path(std::wstring{L'C', L':', L'\\', static_cast<wchar_t>(0xD800), L'x'}));
    } catch (const std::exception& e) {
        throw Failure(std::string("Utf8 threw on a lone surrogate: ") + e.what());
    }
    CheckEqual(back, std::string("C:\\?x"), "a lone surrogate is not replaced by '?'");
}

void ProcessIds() {
    CheckEqual(platform::CurrentProcessId(), static_cast<std::int64_t>(GetCurrentProcessId()),
               "CurrentProcessId is not this process");
    Check(!platform::WaitForProcessEnd(platform::CurrentProcessId(), std::chrono::milliseconds(100)),
          "a running process counts as ended");
}

const Register cases({
    {"secret: round trip", SecretRoundTrip},
    {"secret: damaged values refused", SecretRefusesDamagedValues},
    {"version resource", VersionResource},
    {"manifest", Manifest},
    {"paths and arguments in a Czech folder", PathsInCzechFolder},
    {"path from invalid UTF-8", PathFromInvalidUtf8},
    {"process ids", ProcessIds},
});

} // namespace

// The probe: --probe <report> <arguments...> writes the program's path, its
// folder, the settings file's name, the working folder and the arguments
// after the report's name, one per line (written whole, then renamed).
int RunProbe(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        return 2;
    }
    const fs::path report = text::PathFromUtf8(arguments[1]);
    const fs::path partial = text::PathFromUtf8(arguments[1] + ".part");
    {
        std::ofstream out(partial, std::ios::binary);
        out << text::Utf8(platform::ExecutablePath()) << "\n"
            << text::Utf8(platform::ExecutableDir()) << "\n"
            << text::Utf8(settings::SettingsFilePath()) << "\n"
            << text::Utf8(fs::current_path()) << "\n";
        for (std::size_t i = 2; i < arguments.size(); ++i) {
            out << arguments[i] << "\n";
        }
    }
    return MoveFileExW(partial.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

} // namespace testsupport
