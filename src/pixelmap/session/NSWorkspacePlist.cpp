#include "pixelmap/session/NSWorkspacePlist.h"

#include <QDir>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryFile>

std::function<QString(const QString&, const QString&)>& defaultApplicationQuery() {
    static std::function<QString(const QString&, const QString&)> query = [](const QString& mime, const QString&) {
        QProcess p;
        p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
        if (!p.waitForFinished(3000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    return query;
}

QString plistEditor() {
    return defaultApplicationQuery()(QStringLiteral("application/x-plist"), QString());
}

QString textEditor() {
    // A file of our own, unique to this call: a fixed name in a shared folder
    // could be another user's file, or a link planted to be written through.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/testFindTextEditor-XXXXXX.txt"));
    if (!file.open()) return {};
    file.write("test");
    file.flush();
    const QString mime = QMimeDatabase().mimeTypeForFile(file.fileName()).name();
    return defaultApplicationQuery()(mime, file.fileName());
}

bool openFileWithEditor(const QString& path, const QString& editor) {
    if (path.isEmpty() || editor.isEmpty()) return false;
    QString id = editor;
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    return QProcess::startDetached(QStringLiteral("gtk-launch"), {id, path});
}
