/*
 * Keeps the registered test classes and set-up functions and runs the classes the command line
 * selects. The first argument is tried as a class name, then as a test function; without one every
 * class is taken. Set-ups run once, in the order of registration, before the first class, and each
 * test object is made just before its run and destroyed after it.
 */
#include "testmain.h"

#include <QByteArray>
#include <QMetaObject>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace testsupport {

namespace {

struct TestClass {
    const char* name;
    const QMetaObject* meta;
    TestFactory make;
};

// Built on first use: registrations run while static objects are initialised.
std::vector<TestClass>& Classes() {
    static std::vector<TestClass> classes;
    return classes;
}

std::vector<TestSetUp>& SetUps() {
    static std::vector<TestSetUp> setUps;
    return setUps;
}

const TestClass* ClassNamed(const char* name) {
    const auto& classes = Classes();
    const auto found = std::find_if(classes.begin(), classes.end(),
                                    [name](const TestClass& c) { return std::strcmp(c.name, name) == 0; });
    // The pointer leads into the vector, so a later registration may invalidate it.
    return found == classes.end() ? nullptr : &*found;
}

// A test function named on the command line ("name" or "name:data tag").
bool HasTestFunction(const QMetaObject& meta, const char* argument) {
    QByteArray name(argument);
    if (const auto colon = name.indexOf(':'); colon >= 0) {
        name.truncate(colon);
    }
    // indexOfSlot compares full signatures: "parse:empty" is cut to "parse" and looked up as
    // "parse()".
    name += "()";
    return meta.indexOfSlot(name.constData()) >= 0;
}

// Takes the arguments by value, so each class starts from the same list.
int Run(const TestClass& testClass, std::vector<char*> arguments) {
    const std::unique_ptr<QObject> test = testClass.make();
    return QTest::qExec(test.get(), static_cast<int>(arguments.size()), arguments.data());
}

} // namespace

bool RegisterTestClass(const char* name, const QMetaObject* meta, TestFactory make) {
    if (ClassNamed(name) != nullptr) {
        std::fprintf(stderr, "test class %s is registered twice\n", name);
        std::abort();
    }
    Classes().push_back({name, meta, make});
    return true;
}

bool RegisterTestSetUp(TestSetUp setUp) {
    SetUps().push_back(setUp);
    return true;
}

int RunTestClasses(int argc, char** argv) {
    std::vector<const TestClass*> selected;
    std::vector<char*> arguments(argv, argv + argc);
    if (argc > 1 && std::strcmp(argv[1], "-classes") == 0) {
        for (const TestClass& c : Classes()) {
            std::printf("%s\n", c.name);
        }
        return 0;
    }
    if (argc > 1 && argv[1][0] != '-') {
        if (const TestClass* named = ClassNamed(argv[1])) {
            // The class name is ours; Qt Test sees the arguments after it.
            selected.push_back(named);
            // argv[0] stays in front, where Qt Test expects the program's name.
            arguments.erase(arguments.begin() + 1);
        } else {
            for (const TestClass& c : Classes()) {
                if (HasTestFunction(*c.meta, argv[1])) {
                    // The function name stays in the arguments, so Qt Test runs just that function
                    // in each class that has it.
                    selected.push_back(&c);
                }
            }
            if (selected.empty()) {
                std::fprintf(stderr, "%s: no test class or test function %s; the classes:\n", argv[0],
                             argv[1]);
                for (const TestClass& c : Classes()) {
                    std::fprintf(stderr, "  %s\n", c.name);
                }
                return 1;
            }
        }
    } else {
        for (const TestClass& c : Classes()) {
            selected.push_back(&c);
        }
    }

    // Reached only with a valid selection: listing the classes or an unknown name returns without
    // any set-up.
    for (const TestSetUp setUp : SetUps()) {
        setUp();
    }
    int failures = 0;
    for (const TestClass* c : selected) {
        failures += Run(*c, arguments);
    }
    // A POSIX exit status keeps only the low 8 bits, so 256 failures would otherwise look like 0.
    return std::min(failures, 127);
}

} // namespace testsupport
