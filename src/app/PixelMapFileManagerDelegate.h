#pragma once

#include "content/SimpleRemoteDelegate.h"

#include <QPointer>

class PixelMapUI;

// The Pixel Map tab's side of the file manager that reads and writes its
// document: each overlay and alert shows where the tab says at that moment
// (the import or geometry window the operator works in, the begin-session
// sheet, else the configuration button), the warnings go to the tab's log,
// and the reports on the writes go to its session controller. Main thread
// only.
class PixelMapFileManagerDelegate : public SimpleRemoteDelegate {
public:
    explicit PixelMapFileManagerDelegate(KlE_Control_Status* link);

    // The editor the reports go to; the overlays' view follows it.
    void setEditor(PixelMapUI* editor);

    void showOverlay(const QString& text, const QList<RfmOverlayButton>& buttons) override;
    void showSuppressableWarning(const QString& text) override;
    void showAlert(const QString& message, const QString& text, const QString& button) override;
    void setProgressText(const QString& text) override;
    void notifySaveSuccessful(const QDateTime& modificationDate) override;
    void notifyAbort(bool saveAs) override;
    void updateProgress() override;
    void writeLanded(const QString& path, const QDateTime& modificationDate) override;
    void givenUpWriteLanded(const QString& path, const QDateTime& modificationDate) override;

private:
    // Looks where the tab's waits show now.
    void followEditor();
    QPointer<PixelMapUI> editor_;
};
