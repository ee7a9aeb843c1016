#include "app/PixelMapFileManagerDelegate.h"

#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/session/PmSessionController.h"

PixelMapFileManagerDelegate::PixelMapFileManagerDelegate(KlE_Control_Status* link)
    : SimpleRemoteDelegate(nullptr, link) {}

void PixelMapFileManagerDelegate::setEditor(PixelMapUI* editor) {
    editor_ = editor;
    if (!editor) return;
    setView(editor->sessionController().fileManagerAlertView());
    setKlLogUI(editor->klLogUI());
}

void PixelMapFileManagerDelegate::setProgressText(const QString& text) {
    if (editor_ && text == QLatin1String("Saving")) editor_->sessionController().liveSaveStarted();
}

void PixelMapFileManagerDelegate::notifySaveSuccessful(const QDateTime& modificationDate) {
    if (editor_) editor_->sessionController().notifySaveSuccessful(modificationDate);
}

void PixelMapFileManagerDelegate::notifyAbort(bool saveAs) {
    if (editor_) editor_->sessionController().notifyAbort(saveAs);
}

void PixelMapFileManagerDelegate::updateProgress() {
    if (editor_) editor_->sessionController().fileManagerProgressChanged();
}

void PixelMapFileManagerDelegate::givenUpWriteLanded(const QString& path, const QDateTime& modificationDate) {
    if (editor_) editor_->sessionController().givenUpWriteLanded(path, modificationDate);
}
