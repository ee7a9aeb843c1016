#pragma once

#include "content/SimpleRemoteDelegate.h"

#include <QPointer>

class PixelMapUI;

// The Pixel Map tab's side of the file manager that writes its document:
// the overlays show where the tab says (the begin-session sheet, else the
// configuration button), the warnings go to the tab's log, and the reports
// on the writes go to its session controller. Main thread only.
class PixelMapFileManagerDelegate : public SimpleRemoteDelegate {
public:
    explicit PixelMapFileManagerDelegate(KlE_Control_Status* link);

    // The editor the reports go to; the overlays' view follows it.
    void setEditor(PixelMapUI* editor);

    void setProgressText(const QString& text) override;
    void notifySaveSuccessful(const QDateTime& modificationDate) override;
    void notifyAbort(bool saveAs) override;
    void updateProgress() override;
    void givenUpWriteLanded(const QString& path, const QDateTime& modificationDate) override;

private:
    QPointer<PixelMapUI> editor_;
};
