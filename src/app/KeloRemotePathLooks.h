#pragma once

#include "hud/windows/KeloPathLooks.h"

#include <memory>
#include <vector>

class SimpleRemoteDelegate;

// The windows' looks at a typed or chosen path, through the remote file
// manager's timed file information: the look runs on the manager's worker
// while the main thread keeps its event loop going, and past the time-out
// the manager's overlay over the view offers Cancel. The managers are the
// looks' own, apart from the Pixel Map tab's, so that a look never waits
// behind a document's write; a look started while another waits (a window
// asks while a panel's look is held) takes a manager of its own, since a
// manager's second operation would end the first one's wait. Main thread
// only.
class KeloRemotePathLooks : public KeloPathLooks {
public:
    KeloRemotePathLooks();
    ~KeloRemotePathLooks() override;

    std::optional<Look> look(QWidget* view, const QString& path, bool* canceled) override;

private:
    std::vector<std::unique_ptr<SimpleRemoteDelegate>> delegates_;
};
