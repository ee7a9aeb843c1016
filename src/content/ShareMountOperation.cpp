#include "content/ShareMountOperation.h"

#include "foundation/OmLog.h"
#include "platform/MainThread.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>

#include <mutex>

namespace {

std::mutex gProgramLock;
QString gProgram;  // guarded by gProgramLock

QString mounterProgram() {
    std::lock_guard lock(gProgramLock);
    return gProgram.isEmpty() ? QStringLiteral("gio") : gProgram;
}

}  // namespace

ShareMountOperation::ShareMountOperation() = default;

ShareMountOperation::~ShareMountOperation() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    process_->kill();
    if (MainThread::isMainThread()) {
        // The killed mounter is reaped from the event loop: the window does
        // not wait for it.
        QProcess* process = process_.release();
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return;
    }
    process_->waitForFinished(1000);
}

void ShareMountOperation::setMounterProgram(const QString& program) {
    std::lock_guard lock(gProgramLock);
    gProgram = program;
}

int ShareMountOperation::start(const QUrl& server, const QString& user, const QString& password,
                               std::function<void()> ended) {
    process_ = std::make_unique<QProcess>();
    ended_ = false;
    if (ended) {
        // Queued: the end is told from the loop, never from inside start()
        // or from the process's own signal, so `ended` may drop this
        // operation.
        const std::weak_ptr<int> alive = alive_;
        auto end = [this, alive, ended] {
            if (alive.expired() || ended_) return;
            conclude();
            ended();
        };
        QObject::connect(process_.get(), &QProcess::finished, process_.get(), end, Qt::QueuedConnection);
        QObject::connect(
            process_.get(), &QProcess::errorOccurred, process_.get(),
            [end](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart) end();
            },
            Qt::QueuedConnection);
    }
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    const QString url = server.toString(QUrl::FullyEncoded);
    OmLogNoFlood(kOmLogInfo, "mount %s%s\n", qPrintable(url),
                 user.isEmpty() ? " without credentials" : "");
    process_->start(mounterProgram(), {"mount", url});
    // The mounter asks for user, domain (SMB only; an empty line takes the
    // default) and password in turn; without credentials it meets the end of
    // its input and gives up unless the system already holds a login for the
    // share.
    const QString domain = server.scheme() == QLatin1String("smb") ? QStringLiteral("\n") : QString();
    if (!user.isEmpty()) process_->write((user + "\n" + domain + password + "\n").toUtf8());
    process_->closeWriteChannel();
    return kMountOK;
}

bool ShareMountOperation::waitForEnd(int ms) {
    if (ended_ || !process_) return true;
    if (cancelRequested_) {
        process_->kill();
        process_->waitForFinished(1000);
        errorText_ = QStringLiteral("cancelled");
        finish(kMountCancelled);
        return true;
    }
    if (!process_->waitForFinished(ms)) {
        if (process_->state() != QProcess::NotRunning) return false;
    }
    conclude();
    return true;
}

void ShareMountOperation::conclude() {
    if (process_->error() == QProcess::FailedToStart) {
        OmLogNoFlood(kOmLogError, "mount could not start '%s': %s\n", qPrintable(process_->program()),
                     qPrintable(process_->errorString()));
        errorText_ = process_->errorString();
        startFailed_ = true;
        return finish(kMountFailed);
    }
    const QByteArray errors = process_->readAllStandardError();
    if (process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0) {
        finish(kMountOK);
    } else if (errors.contains("already mounted")) {
        finish(kMountOK);
    } else if (errors.contains("busy")) {
        errorText_ = QStringLiteral("the share is busy");
        finish(kMountBusy);
    } else {
        OmLogNoFlood(kOmLogWarning, "mount failed (%d): %s\n", process_->exitCode(),
                     errors.left(500).trimmed().constData());
        // GLib's warnings may come before the mounter's own line, which
        // starts with its name.
        const QStringList lines =
            QString::fromUtf8(errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const auto own = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(QLatin1String("gio:"));
        });
        const QString reason = (own != lines.end() ? *own : lines.value(lines.size() - 1)).trimmed();
        errorText_ = reason.isEmpty() ? QStringLiteral("the mounter ended with status %1")
                                            .arg(process_->exitCode())
                                      : reason.left(500);
        finish(kMountFailed);
    }
}

void ShareMountOperation::finish(int code) {
    ended_ = true;
    result_ = code;
}
