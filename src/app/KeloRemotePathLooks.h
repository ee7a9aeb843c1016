#pragma once

#include "hud/windows/KeloPathLooks.h"

#include <memory>
#include <vector>

class RemoteFileManager;
class SimpleRemoteDelegate;

// The windows' looks at a typed or chosen path, the file panels' listings of
// a folder and their New Folder, through the remote file manager's timed
// operations: each runs on the manager's worker while the main thread keeps
// its event loop going, and past the time-out the manager's overlay over the
// view offers Cancel. A folder that was not made is said by the caller, with
// the reason given here. The managers are the looks' own, apart from the
// Pixel Map tab's, so that a look never waits behind a document's write; a
// look started while another waits (a window asks while a panel's look is
// held) takes a manager of its own, since a manager's second operation would
// end the first one's wait. Main thread only.
class KeloRemotePathLooks : public KeloPathLooks {
public:
    KeloRemotePathLooks();
    ~KeloRemotePathLooks() override;

    std::optional<Look> look(QWidget* view, const QString& path, bool* canceled) override;
    std::optional<FolderListing> list(QWidget* view, const QString& path, bool* canceled) override;
    bool makeFolder(QWidget* view, const QString& path, QString* error, bool* canceled) override;

private:
    // A manager that waits for nothing, its overlay pointed at `view`.
    RemoteFileManager* freeManager(QWidget* view);

    std::vector<std::unique_ptr<SimpleRemoteDelegate>> delegates_;
};
