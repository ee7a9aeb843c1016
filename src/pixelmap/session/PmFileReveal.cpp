#include "pixelmap/session/PmFileReveal.h"

#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/PmSessionServices.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool sRevealing = false;

}  // namespace

bool PmFileReveal::reveal(const QString& path) {
    // The file manager may run an event loop; a second reveal from it would
    // show two windows for one click.
    if (sRevealing) return false;
    sRevealing = true;
    QString shown;
    if (QDir::isAbsolutePath(path)) {
        // The root alone would show nothing of where the file was.
        for (QString at = QDir::cleanPath(path); QFileInfo(at).path() != at; at = QFileInfo(at).path())
            if (QFileInfo::exists(at)) {
                shown = at;
                break;
            }
    }
    if (!shown.isEmpty()) PmSessionServices::shared().revealInFileViewer({shown});
    else PmLogPanel::shared().log(kOmLogWarning, QStringLiteral("Could not reveal file or folder in file manager"));
    sRevealing = false;
    return !shown.isEmpty();
}

bool PmFileReveal::revealAll(const QStringList& paths) {
    if (paths.isEmpty()) return false;
    if (!QFileInfo::exists(paths.first())) return reveal(QFileInfo(paths.first()).path());
    if (sRevealing) return false;
    PmSessionServices::shared().revealInFileViewer(paths);
    return true;
}
