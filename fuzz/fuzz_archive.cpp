// The update archive as the server (or anyone between) may send it: it is
// unpacked whole into its target folder or refused with the folder left as it
// was, and nothing ever appears outside that folder.
//
// An input that begins like a ZIP file is the archive itself. Any other input
// describes the entries of an archive that is built from it: names made of
// hostile components, links, folders, special files, both compressions. Blind
// changes to ZIP bytes seldom get past the checksums; this way the name and
// type checks see far more of what an archive can carry.

#include "fuzz_support.h"
#include "update/archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRefused = "Aktualizace byla odmítnuta: ";

// Small bounds: a bomb is refused long before it could fill the disk.
constexpr update::UnpackLimits kLimits{1024 * 1024, 64};

fs::path g_archive;
fs::path g_target;
fs::path g_marker;
std::set<fs::path> g_frame; // the scratch folder's own files and folders

void WriteFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

// Everything in the scratch folder, walked without following links.
std::set<fs::path> Listing() {
    std::set<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(fuzzsupport::ScratchFolder())) {
        paths.insert(entry.path());
    }
    return paths;
}

constexpr std::string_view kZipStart = "PK\x03\x04";

// Pieces of names that the checks must refuse or tell apart.
constexpr std::string_view kComponents[] = {
    "orvana_ruru", "info.htm",   "img", "..",      ".",    "",         "Temp",     "Update.zip",
    "Update",      "NewVersion", "CON", "nul.txt", "COM1", "lpt9.log", "C:",       "a",
    "A",           "x.",         "x ",  "a:b",     "a?",   "\x01",     "\xc3\xa9", "\xff"};

std::string EntryName(FuzzedDataProvider& provider) {
    std::string name = provider.ConsumeBool() ? "" : "/";
    const int count = provider.ConsumeIntegralInRange<int>(1, 3);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            name += provider.ConsumeBool() ? '/' : '\\';
        }
        if (provider.ConsumeBool()) {
            name += kComponents[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kComponents) - 1)];
        } else {
            name += provider.ConsumeRandomLengthString(12);
        }
    }
    if (provider.ConsumeBool()) {
        name += '/';
    }
    return name;
}

// Writes an archive of the entries the input describes.
void BuildArchive(FuzzedDataProvider& provider, const fs::path& file) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    FUZZ_CHECK(archive != nullptr);
    // Unix modes of the entries: none (an archive made on Windows), a file,
    // a program, a folder, a link, a pipe, a device.
    constexpr std::uint32_t kModes[] = {0, 0100644, 0100755, 040755, 0120777, 010644, 020644};
    const int count = provider.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
        const std::string name =
            i == 0 && provider.ConsumeBool() ? std::string("orvana_ruru") : EntryName(provider);
        const std::uint32_t mode =
            kModes[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kModes) - 1)];
        const bool deflate = provider.ConsumeBool();
        const std::string data = provider.ConsumeRandomLengthString(64);
        // The entry keeps its own copy of the bytes, freed by the library.
        void* copy = data.empty() ? nullptr : std::malloc(data.size());
        if (copy != nullptr) {
            std::memcpy(copy, data.data(), data.size());
        }
        zip_source_t* source = zip_source_buffer_create(copy, copy != nullptr ? data.size() : 0, 1, nullptr);
        FUZZ_CHECK(source != nullptr);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        if (index < 0) { // a name given twice, or one the library does not take
            zip_source_free(source);
            continue;
        }
        const auto at = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        if (mode != 0) {
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, mode << 16);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
    }
}

bool Within(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The target lies deep in the scratch folder, so that an entry climbing
    // out of it lands where the walk below sees it.
    const fs::path& scratch = fuzzsupport::ScratchFolder();
    g_archive = scratch / "Update.zip";
    g_target = scratch / "a" / "b" / "c" / "d" / "e" / "f" / "Temp";
    g_marker = g_target / "left-over.txt";
    fs::create_directories(g_target);
    WriteFile(g_archive, "");
    g_frame = Listing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.starts_with(kZipStart)) {
        WriteFile(g_archive, input);
    } else {
        // An archive without entries is not written at all: none is there then.
        fs::remove(g_archive);
        FuzzedDataProvider provider(data, size);
        BuildArchive(provider, g_archive);
    }
    // A left-over of an earlier attempt: an accepted archive removes it, a
    // refused one leaves it.
    fs::create_directories(g_target);
    WriteFile(g_marker, "earlier");

    const update::UnpackResult result = update::UnpackUpdate(g_archive, g_target, kLimits);

    for (const fs::path& path : Listing()) {
        if (g_frame.contains(path) || path == g_marker) {
            continue;
        }
        // Nothing outside the target folder, no links, no special files.
        FUZZ_CHECK(Within(path, g_target));
        const fs::file_status status = fs::symlink_status(path);
        FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status));
        const fs::perms unsafe = fs::perms::set_uid | fs::perms::set_gid | fs::perms::others_write;
        FUZZ_CHECK((status.permissions() & unsafe) == fs::perms::none);
        FUZZ_CHECK(result.ok);
    }
    if (result.ok) {
        FUZZ_CHECK(result.reason.Empty());
        FUZZ_CHECK(!fs::exists(g_marker));
        const fs::path program = g_target / update::ExecutableFileName();
        FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(program)));
        FUZZ_CHECK((fs::status(program).permissions() & fs::perms::owner_exec) != fs::perms::none);
    } else {
        FUZZ_CHECK(result.reason.Czech().starts_with(kRefused));
        FUZZ_CHECK(fs::is_regular_file(g_marker));
    }

    std::error_code ec;
    fs::remove_all(g_target, ec);
    FUZZ_CHECK(!ec);
    return 0;
}
