#pragma once

#include "platform/FileWriteProblemUI.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class KeloAlert;
class QObject;
class QWidget;

// What the operator is told of the program's own files that could not be
// written: its settings, its preferences, its log. Every failure goes to the
// log; the first of a run also brings a notice that stays until dismissed.
// The notice comes up from the event loop, so that one found while the
// program starts stands over the main window, and leaves the operator's work
// alone (no modality); while one is up for a file, a later failure of that
// file brings it up to date rather than adding a second. A process without
// windows has the log lines only.
// fileNotWritten: any thread; the rest: main thread only.
class KeloFileWriteNotices : public FileWriteProblemUI {
public:
    KeloFileWriteNotices();
    ~KeloFileWriteNotices() override;
    KeloFileWriteNotices(const KeloFileWriteNotices&) = delete;
    KeloFileWriteNotices& operator=(const KeloFileWriteNotices&) = delete;

    void fileNotWritten(const FileWriteProblem& problem) override;

    // Asked as the program quits with files it could not write: Cancel
    // (stay, so that the operator can make room and quit again) or Quit
    // Anyway. True for Quit Anyway. The question says all there is to say
    // of those files: no notice of theirs comes up while it is asked.
    bool askToQuitWithout(const std::vector<FileWriteProblem>& problems, QWidget* parent);

    // The notice up for the file (FileWriteProblem::what); null when none.
    KeloAlert* notice(const QString& what) const;

    // The words for the operator.
    static QString noticeTitle(const QString& what);
    static QString noticeText(const FileWriteProblem& problem);
    static QString quitQuestionText(const std::vector<FileWriteProblem>& problems);
    static constexpr char kQuitQuestionTitle[] = "Quit Without Saving Settings?";

private:
    void show(const FileWriteProblem& problem);

    // Ends the queued notices with this object.
    std::unique_ptr<QObject> context_;
    std::map<QString, QPointer<KeloAlert>> notices_;
    // The files the quit question being asked is about.
    QStringList asked_;
};
