// The receiver's tests: the server itself, then its page in a browser. The
// program tests start processes and need the application object.

#include "publish/request.h"

#include <QCoreApplication>

int RunReceiverTests(int argc, char** argv);
int RunLivePageTests(int argc, char** argv);

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    publish::GlobalInit();
    const int server = RunReceiverTests(argc, argv);
    const int page = RunLivePageTests(argc, argv);
    return server != 0 || page != 0 ? 1 : 0;
}
