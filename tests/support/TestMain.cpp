// The main() of every test program; see TestMain.h.
#include "support/TestMain.h"

#include "platform/ProcessEnd.h"
#include "support/ProcessScratchFolder.h"

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kelo::test {
namespace {

struct TestFile {
    AppMaker make = nullptr;
    const char* extraArgument = nullptr;
};

std::map<std::string, TestFile>& testFiles() {
    static std::map<std::string, TestFile> files;
    return files;
}

// The file whose cases this process runs; empty before they are known.
std::string& currentFile() {
    static std::string file;
    return file;
}

class FileEnvironment : public ::testing::Environment {
public:
    FileEnvironment(const char* file, ::testing::Environment* environment)
        : file_(file), environment_(environment) {}
    void SetUp() override {
        active_ = runsTestsOf(file_);
        if (active_) environment_->SetUp();
    }
    void TearDown() override {
        if (active_) environment_->TearDown();
    }

private:
    const char* file_;
    std::unique_ptr<::testing::Environment> environment_;
    bool active_ = false;
};

// Cases selected by the flags, by the file that defines them.
std::map<std::string, std::vector<std::string>> selectedCases(const ::testing::UnitTest& unit) {
    std::map<std::string, std::vector<std::string>> cases;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite* suite = unit.GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const ::testing::TestInfo* info = suite->GetTestInfo(t);
            if (info->should_run())
                cases[info->file()].push_back(std::string(suite->name()) + "." + info->name());
        }
    }
    return cases;
}

// Runs this program once per file, each time with that file's cases.
int runFilesApart(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::vector<std::string>>& cases) {
    int status = 0;
    for (const auto& [file, names] : cases) {
        std::vector<std::string> args;
        for (const std::string& a : arguments) {
            if (a.rfind("--gtest_filter=", 0) != 0) args.push_back(a);
        }
        std::string filter = "--gtest_filter=";
        for (const std::string& name : names) filter += name + ":";
        filter.pop_back();
        args.push_back(filter);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        pid_t child = 0;
        if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start the cases of %s\n", file.c_str());
            status = 1;
            continue;
        }
        int childStatus = 0;
        while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) {
            std::fprintf(stderr, "cases of %s failed\n", file.c_str());
            status = 1;
        }
    }
    return status;
}

std::vector<std::string> gArguments;  // as given, gtest's flags included
int gAppArgc = 0;
std::vector<char*> gAppArgv;
QTemporaryDir* gScratch = nullptr;  // see processScratchFolder()

// Removed by hand: the process ends without its destructor. A thread left
// running may still write there; once the folder is gone it no longer can.
void removeScratch() {
    if (!gScratch) return;
    QDir folder(gScratch->path());
    for (int round = 0; round < 100 && folder.exists(); ++round) folder.removeRecursively();
}

// Never destroyed: threads the cases leave running (a folder watch, a look
// held by a share) may still use it when the process ends.
QCoreApplication* gApp = nullptr;

// Learns which cases run once gtest has picked them and makes the
// application object their file needs.
class AppMakerListener : public ::testing::EmptyTestEventListener {
public:
    AppMakerListener(int argc, char** argv) : argc_(argc), argv_(argv) {}
    void OnTestProgramStart(const ::testing::UnitTest& unit) override {
        const auto cases = selectedCases(unit);
        if (cases.size() > 1) {
            const int status = runFilesApart(gArguments, cases);
            removeScratch();
            ProcessEnd::leave(status);
        }
        if (cases.empty()) return;
        currentFile() = cases.begin()->first;
        const auto found = testFiles().find(currentFile());
        if (found == testFiles().end()) {
            std::fprintf(stderr, "%s has no KELO_TEST_MAIN line\n", currentFile().c_str());
            removeScratch();
            ProcessEnd::leave(1);
        }
        if (!found->second.make) return;
        gAppArgv.assign(argv_, argv_ + argc_);
        if (found->second.extraArgument) gAppArgv.push_back(const_cast<char*>(found->second.extraArgument));
        gAppArgc = int(gAppArgv.size());
        gAppArgv.push_back(nullptr);
        gApp = found->second.make(gAppArgc, gAppArgv.data()).release();
    }

private:
    int argc_;
    char** argv_;
};

}  // namespace

bool registerTestFile(const char* file, AppMaker make, const char* extraArgument) {
    testFiles()[file] = TestFile{make, extraArgument};
    return true;
}

bool runsTestsOf(const char* file) { return currentFile() == file; }

QString processScratchFolder() {
    if (!gScratch) gScratch = new QTemporaryDir;
    return gScratch->path();
}

const ::testing::Environment* addFileEnvironment(const char* file, ::testing::Environment* environment) {
    return ::testing::AddGlobalTestEnvironment(new FileEnvironment(file, environment));
}

}  // namespace kelo::test

int main(int argc, char** argv) {
    kelo::test::gArguments.assign(argv, argv + argc);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new kelo::test::AppMakerListener(argc, argv));
    // The results are out (the XML report too) once the cases have run; the
    // process then leaves as the program does, its objects left to the
    // threads that may still use them.
    const int result = RUN_ALL_TESTS();
    kelo::test::removeScratch();
    ProcessEnd::leave(result);
}
