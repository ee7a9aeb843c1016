#pragma once

#include "platform/FileWriteProblemUI.h"

#include <vector>

// Records what would have been told to the operator of a file not written;
// installed for the life of one test.
class RecordedWriteProblems : public FileWriteProblemUI {
public:
    RecordedWriteProblems() { install(this); }
    ~RecordedWriteProblems() override { install(nullptr); }
    void fileNotWritten(const FileWriteProblem& problem) override { seen.push_back(problem); }
    std::vector<FileWriteProblem> seen;
};
