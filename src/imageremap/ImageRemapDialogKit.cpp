#include "imageremap/ImageRemapDialogKit.h"

#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/KeloFilePanel.h"

#include <QDir>
#include <QPalette>
#include <QWidget>

void ImageRemapDialogKit::setUpBlackPanel(QWidget* dialog) {
    QPalette palette = HUDThemeKeloWindow::darkPalette();
    palette.setColor(QPalette::Window, Qt::black);
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
}

QString ImageRemapDialogKit::chooseFile(QWidget* parent, const QString& folder, bool save,
                                        const QString& message, const QString& filter,
                                        const QString& proposed) {
    return KeloFilePanel::choose(
        parent, {.save = save,
                 .title = message,
                 .start = save && !proposed.isEmpty() ? QDir(folder).filePath(proposed) : folder,
                 .filters = {filter},
                 .acceptLabel = save ? QStringLiteral("Export") : QStringLiteral("Import"),
                 .objectName = QStringLiteral("ImageRemapFilePanel")});
}
