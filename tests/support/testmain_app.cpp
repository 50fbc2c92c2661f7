// The main of every test program, built once per kind of application object:
// a QApplication for programs that show widgets (ORVANA_TEST_WIDGETS), a
// QGuiApplication (ORVANA_TEST_GUI) or a QCoreApplication.
#include "testmain.h"

#include <QFile>
#include <QTemporaryDir>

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

int main(int argc, char** argv) {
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
