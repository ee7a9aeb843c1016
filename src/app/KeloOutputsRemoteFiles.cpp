/*
 * Resolves content paths to URLs through a remote file manager operation, and passes reveal
 * requests to the desktop services.
 */
#include "app/KeloOutputsRemoteFiles.h"

#include "content/ContentDesktopServices.h"
#include "content/RemoteFileManager.h"
#include "content/RfmTask.h"
#include "content/SimpleRemoteDelegate.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/KlLogUI.h"

KeloOutputsRemoteFiles::KeloOutputsRemoteFiles() = default;

// Defined here because the header only forward-declares SimpleRemoteDelegate, and unique_ptr needs
// the complete type to delete it.
KeloOutputsRemoteFiles::~KeloOutputsRemoteFiles() = default;

QUrl KeloOutputsRemoteFiles::urlForContentPath(const QString& subPath, QWidget* view,
                                               double timeout, const QVariantMap& options,
                                               bool* canceled) {
    // link_ is read only when the delegate is made, so a later setLink does not reach it; the view
    // is renewed on each call.
    if (!delegate_)
        delegate_ = std::make_unique<SimpleRemoteDelegate>(view, link_);
    else
        delegate_->setView(view);
    bool wasCanceled = false;
    const std::shared_ptr<RfmTask> task = delegate_->remoteFileManager()->klAsyncOp(
        kRfmOpFileUrl, subPath, timeout, options, &wasCanceled);
    if (canceled) *canceled = wasCanceled;
    return task ? task->asyncUrl : QUrl();
}

void KeloOutputsRemoteFiles::revealInFileViewer(const QUrl& url) {
    ContentDesktopServices::shared().revealInFileManager({url});
}
