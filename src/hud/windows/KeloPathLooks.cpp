#include "hud/windows/KeloPathLooks.h"

#include "platform/AtomicFileWriter.h"
#include "platform/BackgroundWork.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>

namespace {

// Runs `work` on a thread of its own while the main thread's events run, for
// at most KeloPathLooks::kDefaultWaitMs; false when it had not ended by then
// (it is left to end on its own, and whatever it fills is dropped).
bool waitOnOwnThread(std::function<void()> work) {
    struct Wait {
        bool ended = false;
        bool finished = false;
        QPointer<QEventLoop> loop;
    };
    auto wait = std::make_shared<Wait>();
    const std::shared_ptr<BackgroundWork> job =
        BackgroundWork::start([work = std::move(work)](BackgroundWork&) { work(); },
                              [wait](BackgroundWork::Outcome outcome, const QString&) {
                                  wait->ended = true;
                                  wait->finished = outcome == BackgroundWork::Outcome::Finished;
                                  if (wait->loop) wait->loop->quit();
                              },
                              BackgroundWork::Thread::Own);
    if (!wait->ended) {
        QEventLoop loop;
        wait->loop = &loop;
        QTimer::singleShot(KeloPathLooks::kDefaultWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!wait->ended) job->cancel();
    return wait->finished;
}

}  // namespace

std::optional<KeloPathLooks::Look> KeloPathLooks::look(QWidget*, const QString& path,
                                                       bool* canceled) {
    auto found = std::make_shared<Look>();
    const bool answered = waitOnOwnThread([found, path] {
        const QFileInfo info(path);
        found->exists = info.exists();
        found->isDir = info.isDir();
    });
    if (canceled) *canceled = !answered;
    if (!answered) return std::nullopt;
    return *found;
}

bool KeloPathLooks::makeFolder(QWidget*, const QString& path, QString* error, bool* canceled) {
    auto failure = std::make_shared<int>(0);
    const bool answered = waitOnOwnThread([failure, name = QFile::encodeName(path)] {
        if (::mkdir(name.constData(), 0777) != 0) *failure = errno;
    });
    if (canceled) *canceled = !answered;
    if (!answered) return false;
    if (*failure != 0 && error) *error = AtomicFileWriter::reasonFor(*failure);
    return *failure == 0;
}
