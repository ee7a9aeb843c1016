#pragma once

// The test files of a folder link into one program (two when some need the X
// display) whose main() is in TestMain.cpp. One of these macros at the end
// of each test file says which application object its tests run under. The
// application object is made after gtest has parsed its flags, so test
// discovery (--gtest_list_tests) needs no display.
//
// The tests of each file run in a process of their own, as when every file
// was a program: ctest starts one case per process, and a direct start of
// the program that selects cases of several files runs each file's cases in
// a child process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <memory>

namespace kelo::test {

using AppMaker = std::unique_ptr<QCoreApplication> (*)(int& argc, char** argv);

// Records the application that the tests of `file` need (none when `make` is
// null); `extraArgument`, when given, is added to the program's arguments.
bool registerTestFile(const char* file, AppMaker make, const char* extraArgument = nullptr);

// True when the cases of this process come from `file`.
bool runsTestsOf(const char* file);

// A global environment for the tests of `file` only: set up when its cases
// run, left alone when another file's do.
const ::testing::Environment* addFileEnvironment(const char* file, ::testing::Environment* environment);

template <class AppType>
std::unique_ptr<QCoreApplication> makeApp(int& argc, char** argv) {
    return std::make_unique<AppType>(argc, argv);
}

}  // namespace kelo::test

// Test files compile in batches: names made here are numbered apart.
#define KELO_TEST_JOIN2_(a, b) a##b
#define KELO_TEST_JOIN_(a, b) KELO_TEST_JOIN2_(a, b)
#define KELO_TEST_UNIQUE_(name) KELO_TEST_JOIN_(name, __COUNTER__)

#define KELO_TEST_MAIN_ARGS_(make, extra)                                       \
    namespace {                                                                 \
    [[maybe_unused]] const bool KELO_TEST_UNIQUE_(kKeloTestFileRegistered) =    \
        ::kelo::test::registerTestFile(__FILE__, make, extra);                  \
    }

#define KELO_TEST_MAIN() KELO_TEST_MAIN_ARGS_(nullptr, nullptr)
#define KELO_TEST_MAIN_WITH_APP(AppType) KELO_TEST_MAIN_ARGS_(&::kelo::test::makeApp<AppType>, nullptr)
// Started with one more argument, as the program is started with "-x".
#define KELO_TEST_MAIN_WITH_APP_ARGUMENT(AppType, argument) \
    KELO_TEST_MAIN_ARGS_(&::kelo::test::makeApp<AppType>, argument)
#define KELO_TEST_MAIN_CORE() KELO_TEST_MAIN_WITH_APP(QCoreApplication)
#define KELO_TEST_MAIN_GUI() KELO_TEST_MAIN_WITH_APP(QApplication)
