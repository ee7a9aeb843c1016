#include "pixelmap/session/PmFileReveal.h"

#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/PmSessionServices.h"
#include "platform/WorkPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <functional>

namespace {

bool sRevealing = false;

// The path itself or the nearest folder above it that exists; the root alone
// would show nothing of where the file was.
QString nearestExisting(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return {};
    for (QString at = QDir::cleanPath(path); QFileInfo(at).path() != at; at = QFileInfo(at).path())
        if (QFileInfo::exists(at)) return at;
    return {};
}

// Looks on the program's own pool: the last document may sit on a share that
// stopped answering, and a look at it there must not hold the window.
void lookThenShow(std::function<QStringList()> look) {
    sRevealing = true;
    WorkPool::run([look = std::move(look)] {
        const QStringList shown = look();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shown] {
                sRevealing = false;
                if (!shown.isEmpty()) PmSessionServices::shared().revealInFileViewer(shown);
                else
                    PmLogPanel::shared().log(kOmLogWarning,
                                             QStringLiteral("Could not reveal file or folder in file manager"));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

bool PmFileReveal::reveal(const QString& path) {
    // A second reveal while one looks would show two windows for one click.
    if (sRevealing) return false;
    lookThenShow([path] {
        const QString shown = nearestExisting(path);
        return shown.isEmpty() ? QStringList() : QStringList{shown};
    });
    return true;
}

bool PmFileReveal::revealAll(const QStringList& paths) {
    if (paths.isEmpty() || sRevealing) return false;
    lookThenShow([paths] {
        if (QFileInfo::exists(paths.first())) return paths;
        const QString shown = nearestExisting(QFileInfo(paths.first()).path());
        return shown.isEmpty() ? QStringList() : QStringList{shown};
    });
    return true;
}

bool PmFileReveal::isLooking() { return sRevealing; }
