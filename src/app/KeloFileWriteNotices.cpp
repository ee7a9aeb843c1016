/*
 * Logs each failed write on the thread that reports it, then queues the notice to the main thread
 * when the problem is marked to be told and the process has windows. Notices are kept in a map by
 * the kind of file, so a later failure finds the one still up. The quit question closes the
 * notices of its files and holds their names in a list while it runs, which keeps queued notices
 * from opening beside it.
 */
#include "app/KeloFileWriteNotices.h"

#include "foundation/OmLog.h"
#include "hud/windows/KeloAlert.h"

#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QWidget>

namespace {

// One arg() call fills all three places, so a "%1" inside a path is left as it is. A log at /v/log
// with the reason "disk full" gives "its log to /v/log: disk full".
QString sentence(const FileWriteProblem& problem) {
    return QStringLiteral("its %1 to %2: %3").arg(problem.what, problem.path, problem.reason);
}

}  // namespace

KeloFileWriteNotices::KeloFileWriteNotices() : context_(std::make_unique<QObject>()) {}

KeloFileWriteNotices::~KeloFileWriteNotices() {
    for (auto& [what, notice] : notices_) delete notice.data();
}

void KeloFileWriteNotices::fileNotWritten(const FileWriteProblem& problem) {
    // One kind per file: a file that fails on every tick counts as one
    // message, whatever its reason says.
    const QByteArray kind = "file not written: " + problem.path.toUtf8();
    OmLogNoFloodOfKind(kOmLogError, kind.constData(), "Cannot write the %s to %s: %s\n",
                       qPrintable(problem.what), qPrintable(problem.path), qPrintable(problem.reason));
    if (!problem.tell || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // The call runs on the thread of context_, and the problem is captured by copy because the
    // caller's reference may not outlive the wait.
    QMetaObject::invokeMethod(context_.get(), [this, problem] { show(problem); }, Qt::QueuedConnection);
}

void KeloFileWriteNotices::show(const FileWriteProblem& problem) {
    // A failure that arrives here during the quit question is dropped, not put off: the question
    // already covers that file.
    if (asked_.contains(problem.what)) return;
    // The lookup adds a null entry for a new name; the reference then lets the code below fill
    // that entry.
    QPointer<KeloAlert>& notice = notices_[problem.what];
    if (notice) {
        notice->setInformativeText(noticeText(problem));
        notice->raise();
        return;
    }
    notice = KeloAlert::showStandingNotice(noticeTitle(problem.what), noticeText(problem),
                                           QStringLiteral("fileWriteNotice"));
}

KeloAlert* KeloFileWriteNotices::notice(const QString& what) const {
    const auto it = notices_.find(what);
    return it == notices_.end() ? nullptr : it->second.data();
}

bool KeloFileWriteNotices::askToQuitWithout(const std::vector<FileWriteProblem>& problems, QWidget* parent) {
    // What the notices of these files would say, the question says; one
    // still up would stand beside it.
    for (const FileWriteProblem& problem : problems) {
        // Named before the question runs, since its event loop delivers the shows already queued.
        asked_ << problem.what;
        if (KeloAlert* up = notice(problem.what)) up->close();
    }
    KeloAlert question(KeloAlert::kCritical, QString::fromLatin1(kQuitQuestionTitle), quitQuestionText(problems),
                       {QStringLiteral("Cancel"), QStringLiteral("Quit Anyway")}, parent);
    question.setObjectName(QStringLiteral("quitWithoutSettingsQuestion"));
    // Return and Escape both keep the program: the safe answer.
    question.setDefaultIndex(0);
    question.setEscapeIndex(0);
    // Button 1 is Quit Anyway; any other result keeps the program running.
    const bool quit = question.runModal() == 1;
    asked_.clear();
    OmLogNoFlood(kOmLogInfo, "Settings not written at quit: %s\n", quit ? "quitting anyway" : "staying");
    return quit;
}

QString KeloFileWriteNotices::noticeTitle(const QString& what) {
    if (what == QLatin1String("log")) return QStringLiteral("Log Not Written");
    QString title = what;
    if (!title.isEmpty()) title[0] = title[0].toUpper();
    return title + QStringLiteral(" Not Saved");
}

QString KeloFileWriteNotices::noticeText(const FileWriteProblem& problem) {
    QString text = QStringLiteral("Verozo could not write ") + sentence(problem) + QStringLiteral(".\n\n");
    if (problem.what == QLatin1String("log"))
        return text + QStringLiteral("Verozo goes on without it: what it logs meanwhile is lost.");
    if (problem.what == QLatin1String("settings"))
        return text + QStringLiteral("The servers and layouts stay as they are while Verozo runs; they are "
                                     "written again with the next change and when Verozo quits.");
    return text + QStringLiteral("They stay as they are while Verozo runs and are written again with the "
                                 "next change.");
}

QString KeloFileWriteNotices::quitQuestionText(const std::vector<FileWriteProblem>& problems) {
    QStringList parts;
    for (const FileWriteProblem& problem : problems) parts << sentence(problem);
    // Two problems read "could not write its settings to A: x, nor its log to B: y."
    return QStringLiteral("Verozo could not write ") + parts.join(QStringLiteral(", nor ")) +
           QStringLiteral(".\n\nCancel keeps Verozo open: make room on the disk or make the folder writable, "
                          "then quit again. Quit Anyway ends Verozo and loses the changes made since they "
                          "were last written.");
}
