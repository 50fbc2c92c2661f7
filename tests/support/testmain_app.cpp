// The main of every test program, built once per kind of application object:
// a QApplication for programs that show widgets (ORVANA_TEST_WIDGETS), a
// QGuiApplication (ORVANA_TEST_GUI) or a QCoreApplication.
#include "testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

#if defined(ORVANA_TEST_WIDGETS)
#include <QApplication>
using Application = QApplication;
#elif defined(ORVANA_TEST_GUI)
#include <QGuiApplication>
using Application = QGuiApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif

namespace {

int RunTests(int argc, char** argv) {
    // The station keeps files in the per-user data folder (the outbox of
    // documents not yet delivered): a test program and the programs it starts
    // use one of their own, never the user's.
    QTemporaryDir dataHome;
    if (!dataHome.isValid()) {
        return 1;
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    Application application(argc, argv);
    // As Qt Test's own main does: the same pixel sizes on every machine.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    return testsupport::RunTestClasses(argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    const int result = RunTests(argc, argv);
#ifdef _WIN32
    // The tests are done, the application object and the data folder gone.
    // What is left is the runtime's own teardown at DLL detach, where
    // libstdc++ deletes the thread key of its thread_local destructors (Qt
    // registers some); after programs whose threads used that key, the
    // deletion can wait forever on winpthreads' key lock and the program
    // never exits. The output is flushed and the process ends here instead.
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(result));
#endif
    return result;
}
