/*
 * Carries file transfer news to the pixel map editor: overlays, warnings and alerts go through the
 * base class to the view the editor names at that moment, save and progress news to its session
 * controller. Until setEditor gives it an editor, the news is dropped, while the messages still go
 * to the base class.
 */
#include "app/PixelMapFileManagerDelegate.h"

#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/session/PmSessionController.h"

PixelMapFileManagerDelegate::PixelMapFileManagerDelegate(KlE_Control_Status* link)
    : SimpleRemoteDelegate(nullptr, link) {}

void PixelMapFileManagerDelegate::setEditor(PixelMapUI* editor) {
    editor_ = editor;
    if (!editor) return;
    followEditor();
    setKlLogUI(editor->klLogUI());
}

void PixelMapFileManagerDelegate::followEditor() {
    // Asked afresh before each message; without an editor the base class keeps the view it has.
    if (editor_) setView(editor_->fileManagerAlertView());
}

void PixelMapFileManagerDelegate::showOverlay(const QString& text, const QList<RfmOverlayButton>& buttons) {
    // A wait outlives the window it began in: the sheet may have come up,
    // or a tool window taken the keyboard, since.
    followEditor();
    SimpleRemoteDelegate::showOverlay(text, buttons);
}

void PixelMapFileManagerDelegate::showSuppressableWarning(const QString& text) {
    followEditor();
    SimpleRemoteDelegate::showSuppressableWarning(text);
}

void PixelMapFileManagerDelegate::showAlert(const QString& message, const QString& text, const QString& button) {
    followEditor();
    SimpleRemoteDelegate::showAlert(message, text, button);
}

void PixelMapFileManagerDelegate::setProgressText(const QString& text) {
    // Only the exact text "Saving" has an effect, as the start of a live save; "Saving 10%" would
    // be ignored.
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

void PixelMapFileManagerDelegate::writeLanded(const QString& path, const QDateTime& modificationDate) {
    (void)modificationDate;
    // Only the path goes on; for a write given up, the date goes with it.
    if (editor_) editor_->sessionController().writeLanded(path);
}

void PixelMapFileManagerDelegate::givenUpWriteLanded(const QString& path, const QDateTime& modificationDate) {
    if (editor_) editor_->sessionController().givenUpWriteLanded(path, modificationDate);
}
