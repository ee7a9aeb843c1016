#pragma once

#include "hud/windows/KeloPathLooks.h"

#include <memory>

class SimpleRemoteDelegate;

// The file panels' looks at a typed or chosen path, through the remote file
// manager's timed file information: the look runs on the manager's worker
// while the main thread keeps its event loop going, and past the time-out
// the manager's overlay over the view offers Cancel. One manager for the
// process, made on first use, apart from the Pixel Map tab's so that a
// look never waits behind a document's write. Main thread only.
class KeloRemotePathLooks : public KeloPathLooks {
public:
    KeloRemotePathLooks();
    ~KeloRemotePathLooks() override;

    std::optional<Look> look(QWidget* view, const QString& path, bool* canceled) override;

private:
    std::unique_ptr<SimpleRemoteDelegate> delegate_;
};
