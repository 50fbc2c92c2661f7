// The publishing tests: the documents, then the requests against real
// loopback servers (the raw server needs the application object).

#include <QCoreApplication>

int RunDocumentTests(int argc, char** argv);
int RunRequestTests(int argc, char** argv);

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    const int documents = RunDocumentTests(argc, argv);
    const int requests = RunRequestTests(argc, argv);
    return documents != 0 || requests != 0 ? 1 : 0;
}
