// Tells the station's window what Windows tells every top-level window when
// the computer goes to sleep or has woken up, so that the Windows check can
// try the station's wake-up without a computer that sleeps:
//
//   power_message suspend|resume
//
// posts WM_POWERBROADCAST (PBT_APMSUSPEND or PBT_APMRESUMEAUTOMATIC) to every
// visible window whose title begins with "Orvana RURU". Exit code 0 when it
// found one; 1 when none; 2 for other arguments.

#include <windows.h>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

struct Search {
    WPARAM event = 0;
    int posted = 0;
};

BOOL CALLBACK Post(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    if (IsWindowVisible(window) && std::wcsncmp(title, L"Orvana RURU", 11) == 0 &&
        PostMessageW(window, WM_POWERBROADCAST, search->event, 0)) {
        ++search->posted;
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    Search search;
    if (argc == 2 && std::strcmp(argv[1], "suspend") == 0) {
        search.event = PBT_APMSUSPEND;
    } else if (argc == 2 && std::strcmp(argv[1], "resume") == 0) {
        search.event = PBT_APMRESUMEAUTOMATIC;
    } else {
        std::fprintf(stderr, "usage: power_message suspend|resume\n");
        return 2;
    }
    EnumWindows(Post, reinterpret_cast<LPARAM>(&search));
    std::printf("posted to %d window(s)\n", search.posted);
    return search.posted > 0 ? 0 : 1;
}
