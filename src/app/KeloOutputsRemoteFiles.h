#pragma once

#include "outputs/panel/KlOutputsRemoteFiles.h"

#include <memory>

class KlE_Control_Status;
class SimpleRemoteDelegate;

// The outputs bridge's way to the server content folders: one remote-file
// delegate for the process, made on first use and pointed at the view of
// each call. Main thread only.
class KeloOutputsRemoteFiles : public KlOutputsRemoteFiles {
public:
    KeloOutputsRemoteFiles();
    ~KeloOutputsRemoteFiles() override;
    // The link whose servers' content folders are asked for: without it the
    // file manager knows no server's folder path, and finds no folder of a
    // server on another machine. Set before the first call.
    void setLink(KlE_Control_Status* link) { link_ = link; }

    QUrl urlForContentPath(const QString& subPath, QWidget* view, double timeout,
                           const QVariantMap& options, bool* canceled) override;
    // Through the desktop services of the Content tab.
    void revealInFileViewer(const QUrl& url) override;

private:
    KlE_Control_Status* link_ = nullptr;  // not owned
    std::unique_ptr<SimpleRemoteDelegate> delegate_;
};
