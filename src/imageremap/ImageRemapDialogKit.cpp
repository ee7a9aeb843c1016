#include "imageremap/ImageRemapDialogKit.h"

#include "hud/windows/HUDThemeKeloWindow.h"

#include <QDir>
#include <QFileDialog>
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
    QFileDialog panel(parent, message, folder, filter);
    panel.setObjectName(QStringLiteral("ImageRemapFilePanel"));
    panel.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    panel.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    panel.setLabelText(QFileDialog::Accept,
                       save ? QStringLiteral("Export") : QStringLiteral("Import"));
    if (save && !proposed.isEmpty()) panel.selectFile(QDir(folder).filePath(proposed));
    if (panel.exec() != QDialog::Accepted) return QString();
    return panel.selectedFiles().value(0);
}
