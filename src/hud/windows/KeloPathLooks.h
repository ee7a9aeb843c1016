#pragma once

#include "platform/InstalledInterface.h"

#include <QString>

#include <optional>

class QWidget;

// How a window looks at a path the operator typed or chose. Such a path may
// lie on a server's share that has stopped answering, and a look at it (a
// stat, an access) then waits in the kernel for as long as the share hangs:
// so no look runs on the main thread. Each runs elsewhere while the main
// thread keeps its event loop going, and the operator can give it up.
//
// The composition root installs the file manager's timed looks: past their
// time-out an overlay over `view` says the look takes a long time and offers
// Cancel. `view` is a widget inside a window (the window itself cannot carry
// the overlay). The default bodies look on a thread of their own and give up
// by themselves after kDefaultWaitMs, telling nobody. Main thread only.
class KeloPathLooks : public InstalledInterface<KeloPathLooks> {
public:
    // How long the default bodies wait.
    static constexpr int kDefaultWaitMs = 5000;

    struct Look {
        bool exists = false;  // what a link names is there
        bool isDir = false;
    };

    virtual ~KeloPathLooks() = default;

    // One look at `path`; nothing when the wait was given up (`canceled`
    // set) or the look failed.
    virtual std::optional<Look> look(QWidget* view, const QString& path, bool* canceled = nullptr);
    // Makes the folder `path` (its parent must be there); false with
    // `error` filled when it was not made, or with `canceled` set when the
    // wait was given up (it may still be made).
    virtual bool makeFolder(QWidget* view, const QString& path, QString* error,
                            bool* canceled = nullptr);
};
