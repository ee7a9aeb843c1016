#pragma once

#include "platform/FolderListing.h"
#include "platform/InstalledInterface.h"

#include <QString>

#include <optional>

class QWidget;

// How a window looks at a path the operator typed or chose. Such a path may
// lie on a server's share that has stopped answering, and a look at it (a
// stat, an access, a listing) then waits in the kernel for as long as the
// share hangs: so no look runs on the main thread. Each runs elsewhere while
// the main thread keeps its event loop going, and the operator can give it
// up.
//
// The composition root installs the file manager's timed looks. Past a look's
// time-out an overlay over `view` says the look takes a long time and offers
// Cancel; the look waits until it is answered or the operator gives it up,
// and never gives up by itself: a look that came back with nothing then left
// a panel that returned no path, telling nobody why. `view` is a widget
// inside a window (a window itself cannot carry the overlay); overlayView()
// finds one when it is not. The default bodies look on a thread of their
// own and do the same with an overlay of their own. Main thread only.
class KeloPathLooks : public InstalledInterface<KeloPathLooks> {
public:
    // How long the default bodies wait before their overlay shows.
    static constexpr int kDefaultWaitMs = 5000;
    // The default overlay's text, as the file manager's says it.
    static QString waitingText();

    struct Look {
        bool exists = false;  // what a link names is there
        bool isDir = false;
    };

    virtual ~KeloPathLooks() = default;

    // One look at `path`; nothing when the wait was given up (`canceled`
    // set) or the look failed.
    virtual std::optional<Look> look(QWidget* view, const QString& path, bool* canceled = nullptr);
    // What the folder `path` holds; nothing when the wait was given up
    // (`canceled` set) or the look failed. A path that names no folder gives
    // a listing that says so; one whose entries could not be read says why.
    virtual std::optional<FolderListing> list(QWidget* view, const QString& path,
                                              bool* canceled = nullptr);
    // Makes the folder `path` (its parent must be there); false with
    // `error` filled when it was not made, or with `canceled` set when the
    // wait was given up (it may still be made).
    virtual bool makeFolder(QWidget* view, const QString& path, QString* error,
                            bool* canceled = nullptr);

    // A widget the overlay can point at: `view` when it lies inside a
    // window, else the one with the keyboard in `view`'s window, the modal
    // window's, the active window's, or the operator's main window.
    static QWidget* overlayView(QWidget* view);
};
