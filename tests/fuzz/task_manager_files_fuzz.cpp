// Files the start-up guard reads that a previous run or another instance
// left: the instance lock's process id, and the crash-check file with the
// platform's crash report it leads to. The input is split at its first NUL
// into the check file (whose second line, the crash folder, is always the
// scratch one, since the guard writes into it) and the crash report.
#include "foundation/VTaskManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir scratch;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const pid_t owner = VTaskManager::instanceLockOwner(bytes);
    if (owner < 0) __builtin_trap();

    static VTaskManager manager(scratch.filePath(QStringLiteral("fuzz.lock")));
    const QString logs = scratch.filePath(QStringLiteral("logs"));
    const QString reports = scratch.filePath(QStringLiteral("reports"));
    const QString crash = scratch.filePath(QStringLiteral("crash"));
    for (const QString& path : {logs, reports, crash}) QDir(path).removeRecursively();
    QFile::remove(crash + QStringLiteral(".zip"));
    QDir().mkpath(logs + QStringLiteral("/Logs"));
    QDir().mkpath(reports);
    QDir().mkpath(crash);
    manager.setRootLogsPath(logs);
    manager.setCrashReportFolders({reports});

    const qsizetype split = bytes.indexOf('\0');
    QList<QByteArray> check = (split < 0 ? bytes : bytes.left(split)).split('\n');
    while (check.size() < 3) check << QByteArray();
    check[1] = QFile::encodeName(crash);
    const QByteArray report = split < 0 ? QByteArray() : bytes.mid(split + 1);
    QFile checkFile(manager.checkCrashLogFilePath());
    if (!checkFile.open(QIODevice::WriteOnly)) return 0;
    checkFile.write(check.join('\n'));
    checkFile.close();
    QFile reportFile(QDir(reports).filePath(QFileInfo(manager.mAppPath()).completeBaseName() +
                                            QStringLiteral("_fuzz.crash")));
    if (reportFile.open(QIODevice::WriteOnly)) reportFile.write(report);
    reportFile.close();
    manager.collectCrashReport();
    return 0;
}
