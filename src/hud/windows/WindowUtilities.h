#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QScreen;

// The screen that holds the menu bar: the first screen, or null when there
// is none.
QScreen* menuBarScreen();

// Brings visible windows that lie on no screen back onto the menu-bar screen,
// cascading them from its top-left corner. With a window given, only that
// one, and nothing when it already lies on a screen; with onlyIfNeeded,
// windows that lie on a screen are left alone.
void moveWindowsToVisibleScreen(QWidget* window, bool onlyIfNeeded);

// The frame the window system gives `window`: its own once it is framed,
// else that of a framed window of the program (the active one first), else
// an estimate of a title bar and thin borders.
QMargins frameMarginsLike(const QWidget* window);

// Places a top-level window about to be shown for the first time inside the
// available area of the screen it will show on (the one under the active
// window, else the menu-bar screen), frame included: a window larger than
// that area is made smaller (not below its minimum size), and one left where
// the window system would choose is centred over the active window. Frame
// sizes are those of a window already framed, else an estimate.
void placeWindowOnScreen(QWidget* window);

// Keeps `window` above the program's other windows (a floating panel) or
// lets it go back among them, without making it a new native window as
// setWindowFlag() does for a window already made: the alerts and notices
// made transient for it would lose it, the window manager stacking them as
// it likes, and the window's new id would stand for it on the X server.
void setStaysOnTop(QWidget* window, bool onTop);

// The application's top-level windows, each guarded: a loop over them that
// shows, closes or ends editing can run code that deletes another, which
// then reads as null instead of dangling.
QList<QPointer<QWidget>> guardedTopLevelWidgets();
