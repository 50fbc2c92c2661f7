#pragma once

// One way to assemble a test program: every tst_ file registers its Qt Test
// class at its bottom with ORVANA_TEST_CLASS(SomeTest), and the program's
// shared main creates the application object, runs the program-wide set-up
// registered with ORVANA_TEST_SETUP and then every registered class in
// registration order. The exit code is non-zero when any test failed.
//
//   test_station                        every class
//   test_station EngineTest             one class
//   test_station EngineTest someTest    one function of one class; further
//                                       Qt Test arguments as for any test
//   test_station someTest               the classes that have that function
//   test_station -v2                    options alone go to every class
//   test_station -classes               the registered classes

#include <QObject>
#include <memory>

namespace testsupport {

using TestFactory = std::unique_ptr<QObject> (*)();
using TestSetUp = void (*)();

// Both return true, so that a registration can initialise a constant.
bool RegisterTestClass(const char* name, const QMetaObject* meta, TestFactory make);
bool RegisterTestSetUp(TestSetUp setUp);

// Runs the set-up and then the classes the command line asks for. Returns 0
// when every test passed, else the number of failures (at most 127), or 1
// when the command line names neither a class nor a test function.
int RunTestClasses(int argc, char** argv);

// The factory ORVANA_TEST_CLASS registers: the test object is made when its
// class runs, after the application object exists.
template <typename Class> std::unique_ptr<QObject> MakeTest() {
    return std::make_unique<Class>();
}

} // namespace testsupport

// clang-format off
#define ORVANA_TEST_JOIN_(a, b) a##b
#define ORVANA_TEST_JOIN(a, b) ORVANA_TEST_JOIN_(a, b)

// Registers a Qt Test class of this source file (at its bottom).
#define ORVANA_TEST_CLASS(Class)                                                              \
    namespace {                                                                               \
    [[maybe_unused]] const bool ORVANA_TEST_JOIN(registeredTestClass, __LINE__) =             \
        ::testsupport::RegisterTestClass(#Class, &Class::staticMetaObject,                    \
                                         &::testsupport::MakeTest<Class>);                    \
    }

// Set-up for the whole program, run once after the application object exists
// and before the first class: `function` takes no arguments.
#define ORVANA_TEST_SETUP(function)                                                           \
    namespace {                                                                               \
    [[maybe_unused]] const bool ORVANA_TEST_JOIN(registeredTestSetUp, __LINE__) =             \
        ::testsupport::RegisterTestSetUp([] { function(); });                                 \
    }
// clang-format on
