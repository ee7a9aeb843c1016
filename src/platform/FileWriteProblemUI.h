#pragma once

#include "platform/InstalledInterface.h"

#include <QString>

#include <cstdio>

// A file the program keeps for itself (its preferences, its log) that could
// not be written. The layers that write such files have neither a log nor
// windows of their own to say it with; the composition root installs what
// logs it and tells the operator. Without one the line goes to standard
// error.
struct FileWriteProblem {
    // The file as the operator knows it: "preferences", "log".
    QString what;
    QString path;
    // The system's words ("No space left on device").
    QString reason;
    // The first failure since the file was last written well: the operator
    // is told this one. The others of the same run are only logged.
    bool tell = false;
};

class FileWriteProblemUI : public InstalledInterface<FileWriteProblemUI> {
public:
    virtual ~FileWriteProblemUI() = default;
    // Any thread.
    virtual void fileNotWritten(const FileWriteProblem& problem) { toStandardError(problem); }

    // To the installed interface, else to standard error; usable while the
    // program ends, when nothing is installed any more.
    static void tell(const FileWriteProblem& problem) {
        if (FileWriteProblemUI* ui = installed())
            ui->fileNotWritten(problem);
        else
            toStandardError(problem);
    }
    static void toStandardError(const FileWriteProblem& problem) {
        std::fprintf(stderr, "kelo-verozo: cannot write the %s to %s: %s\n", qPrintable(problem.what),
                     qPrintable(problem.path), qPrintable(problem.reason));
    }
};
