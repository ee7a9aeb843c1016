/*
 * Gives the image-remap dialogs a shared palette, file panel and export write. Choosing a file and
 * writing it are separate steps: the caller takes the path one call returns and hands it to the
 * other. The write passes the work to a progress window and adds one thing of its own, a warning
 * for a Cancel that came after the file was already replaced.
 */
#include "imageremap/ImageRemapDialogKit.h"

#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/KeloFilePanel.h"
#include "imageremap/ImageRemapAlert.h"

#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <utility>

void ImageRemapDialogKit::setUpBlackPanel(QWidget* dialog) {
    QPalette palette = HUDThemeKeloWindow::darkPalette();
    // Only the window background is overridden; text, buttons and the other roles keep the dark
    // palette's colours.
    palette.setColor(QPalette::Window, Qt::black);
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
}

QString ImageRemapDialogKit::chooseFile(QWidget* parent, const QString& folder, bool save,
                                        const QString& message, const QString& filter,
                                        const QString& proposed, const QString& note) {
    // A save with a proposed name starts at a full path: folder "/maps" and "a.csv" give
    // "/maps/a.csv". An open, or a save without a name, starts at the folder itself.
    return KeloFilePanel::choose(
        parent, {.save = save,
                 .title = message,
                 .start = save && !proposed.isEmpty() ? QDir(folder).filePath(proposed) : folder,
                 .filters = {filter},
                 .message = note,
                 .acceptLabel = save ? QStringLiteral("Export") : QStringLiteral("Import"),
                 .objectName = QStringLiteral("ImageRemapFilePanel")});
}

void ImageRemapDialogKit::write(QWidget* owner, const QString& title, const QString& path,
                                HUDProgressWindow::Make make, BackgroundWork::Done done, const QString& alertTitle,
                                std::function<void()> landed) {
    // The dialog that asked may be gone by then: what it stood over hears it.
    QPointer<QWidget> asker = owner;
    // The parent is fetched now because a deleted owner could no longer be asked for it. Both
    // pointers turn null by themselves when their widgets go.
    QPointer<QWidget> under = owner ? owner->parentWidget() : nullptr;
    HUDProgressWindow::makeAndWrite(owner, title, path, std::move(make), std::move(done),
                                    [asker, under, path, alertTitle, landed = std::move(landed)] {
                                        // This runs before the owner's visibility is tested, so if
                                        // it closes the owner, the warning goes over the parent
                                        // instead.
                                        if (landed) landed();
                                        ImageRemapAlert::show(
                                            asker && asker->isVisible() ? asker.data() : under.data(),
                                            ImageRemapAlert::Warning, alertTitle,
                                            QStringLiteral("Cancel came too late: \"%1\" was written.")
                                                .arg(QFileInfo(path).fileName()));
                                    });
}
