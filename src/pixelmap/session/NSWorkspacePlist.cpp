#include "pixelmap/session/NSWorkspacePlist.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryFile>

#include <atomic>

namespace {

// Set once when the program ends; read by the workers that ask.
std::atomic<bool> gStopping{false};

}  // namespace

void stopDefaultApplicationQueries() { gStopping = true; }

DefaultApplicationQuery& defaultApplicationQuery() {
    static DefaultApplicationQuery query = [](const QString& mime, const QString&) {
        if (gStopping) return QString();
        QProcess p;
        p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
        // In short steps: the end of the program does not wait out a slow
        // desktop.
        const QDeadlineTimer deadline(kDefaultApplicationQueryMs);
        while (!p.waitForFinished(100)) {
            if (p.state() == QProcess::NotRunning) return QString();
            if (gStopping || deadline.hasExpired()) {
                p.kill();
                p.waitForFinished(1000);
                return QString();
            }
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    return query;
}

QString plistEditor() { return plistEditor(defaultApplicationQuery()); }

QString plistEditor(const DefaultApplicationQuery& query) {
    return query(QStringLiteral("application/x-plist"), QString());
}

QString textEditor() { return textEditor(defaultApplicationQuery()); }

QString textEditor(const DefaultApplicationQuery& query) {
    // A file of our own, unique to this call: a fixed name in a shared folder
    // could be another user's file, or a link planted to be written through.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/testFindTextEditor-XXXXXX.txt"));
    if (!file.open()) return {};
    file.write("test");
    file.flush();
    const QString mime = QMimeDatabase().mimeTypeForFile(file.fileName()).name();
    return query(mime, file.fileName());
}

bool openFileWithEditor(const QString& path, const QString& editor) {
    if (path.isEmpty() || editor.isEmpty()) return false;
    QString id = editor;
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    return QProcess::startDetached(QStringLiteral("gtk-launch"), {id, path});
}
