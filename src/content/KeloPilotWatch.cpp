/*
 * Reads the companion's preferences for its launch path, then counts its running processes under
 * /proc. The constructor hands LastAnswer both the look and the way to log a failed read; look()
 * asks for a new answer and lastFound() returns the one held. The work itself sits in the static
 * lookNow, which depends on no member.
 */
#include "content/KeloPilotWatch.h"

#include "foundation/OmLog.h"
#include "platform/BoundedRegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <utility>

namespace {

constexpr char kPilotProgram[] = "KeloPilot";
// A preferences file of a few keys; anything longer is not read.
constexpr qint64 kMaxPreferences = 1024 * 1024;

}  // namespace

KeloPilotWatch::KeloPilotWatch(const QString& preferencesPath)
    : last_([preferencesPath](QString* why) { return lookNow(preferencesPath, why); },
            [preferencesPath](const QString& why) {
                OmLog::log(kOmLogWarning, "[Content] Kelo Pilot preferences %s not read: %s\n",
                           qPrintable(preferencesPath), qPrintable(why));
            }) {}

const KeloPilotWatch::Found& KeloPilotWatch::lastFound() const {
    return last_.last();
}

void KeloPilotWatch::look(std::function<void(const Found&)> then) {
    last_.ask(std::move(then));
}

KeloPilotWatch::Found KeloPilotWatch::lookNow(const QString& preferencesPath, QString* why) {
    Found found;
    QString unread;
    found.launchPath =
        readBoundedDictionary(preferencesPath, kMaxPreferences, &unread).value(QStringLiteral("lastLaunchPath")).toString();
    if (why) *why = unread;
    // Resolved because the exe links in /proc name resolved paths. A launch path that does not
    // exist gives an empty string, and then only the program name counts.
    const QString expected =
        found.launchPath.isEmpty() ? QString() : QFileInfo(found.launchPath).canonicalFilePath();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.isEmpty() || !pid.front().isDigit()) continue;
        const QString exe = QFileInfo(proc.filePath(pid + "/exe")).symLinkTarget();
        // Kernel threads and processes whose link may not be read have no target.
        if (exe.isEmpty()) continue;
        if ((!expected.isEmpty() && exe == expected) || QFileInfo(exe).fileName() == kPilotProgram)
            ++found.running;
    }
    return found;
}
