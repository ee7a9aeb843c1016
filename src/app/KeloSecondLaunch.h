#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class KeloRemote;
class VTaskManager;

// A launch of the program while another process holds the instance lock.
// Its documents go to the running copy; without any, its operator is asked
// whether to replace that copy ("Open New Instance?"). A path it was given
// that is no document (only ".pmap" files are) is refused in a window, by
// its name, and a launch given no document then ends with status 1. Whatever happens
// meanwhile, the launch ends with one copy running: when the copy it dealt
// with is gone without a successor, it takes the instance lock and starts as
// the running copy itself, with its documents; it says that another launch
// started Verozo only when another copy holds the lock and answers. Every
// wait has a way out, and a launch that started nothing says so in a window
// or by its exit status.
class KeloSecondLaunch {
public:
    // `paths`: what the launch was given on its command line, options left
    // out.
    KeloSecondLaunch(KeloRemote& remote, VTaskManager& tasks, const QStringList& paths,
                     bool relaunched);
    // Whether the program opens the file at `path`, by its name.
    static bool isDocument(const QString& path);
    // A launch that goes on as the running copy says where its question
    // stands as the copy does, no longer as a launch.
    ~KeloSecondLaunch();
    KeloSecondLaunch(const KeloSecondLaunch&) = delete;
    KeloSecondLaunch& operator=(const KeloSecondLaunch&) = delete;
    // The exit status of this launch; nothing once it holds the instance
    // lock and is to start as the running copy.
    std::optional<int> run();

private:
    // Hands the documents to the running copy, waiting up to `connectMs`
    // for it to listen; the exit status. `answered` tells whether the copy
    // answered at all, or the operator stopped waiting for it; documents a
    // copy that never answered did not take are said to be refused only
    // when `refuseUnanswered`.
    int handOver(int connectMs, bool* answered, bool refuseUnanswered);
    // The copy this launch dealt with is gone: takes the instance lock, or
    // gives way to another copy that holds it and answers.
    std::optional<int> settle();
    // Whether the instance lock's holder is a copy of this program.
    bool lockHeldByACopy() const;
    // No instance lock could be had: said in a window; the exit status.
    int didNotStart();
    // Said on standard error and in a window: a launch from a menu or a
    // file manager has no terminal to read.
    void refuse(const QString& title, const QString& text);

    KeloRemote& remote_;
    VTaskManager& tasks_;
    QStringList documents_;
    QStringList notDocuments_;
    bool relaunched_;
    QString socketPath_;
};
