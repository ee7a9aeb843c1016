#pragma once

#include <QList>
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

// Places a top-level window about to be shown for the first time inside the
// available area of the screen it will show on (the one under the active
// window, else the menu-bar screen), frame included: a window larger than
// that area is made smaller (not below its minimum size), and one left where
// the window system would choose is centred over the active window. Frame
// sizes are those of a window already framed, else an estimate.
void placeWindowOnScreen(QWidget* window);

// The application's top-level windows, each guarded: a loop over them that
// shows, closes or ends editing can run code that deletes another, which
// then reads as null instead of dangling.
QList<QPointer<QWidget>> guardedTopLevelWidgets();
