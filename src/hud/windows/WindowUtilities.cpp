/*
 * Fits top-level windows into the available area of a screen and changes their stacking without
 * recreating them. placeWindowOnScreen() works before the first show and uses frameMarginsLike()
 * to allow for a frame that may not exist yet, while moveWindowsToVisibleScreen() moves windows
 * that are already visible. No state is kept between calls: screens, windows and frames are asked
 * from Qt each time.
 */
#include "hud/windows/WindowUtilities.h"

#include "foundation/OmLog.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QList<QPointer<QWidget>> guardedTopLevelWidgets() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return QList<QPointer<QWidget>>(windows.cbegin(), windows.cend());
}

void setStaysOnTop(QWidget* window, bool onTop) {
    if (!window || bool(window->windowFlags() & Qt::WindowStaysOnTopHint) == onTop) return;
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    QWindow* handle = window->windowHandle();
    if (!handle) {
        // Nothing made yet to keep.
        window->setWindowFlags(flags);
        return;
    }
    // The widget's flags as they now are, and the native window told in place.
    window->overrideWindowFlags(flags);
    // overrideWindowFlags() only records the flags in the widget, so without this call the native
    // window would keep its old stacking.
    handle->setFlags(flags);
}

QScreen* menuBarScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

namespace {

// Any overlap counts, even a single pixel. The available area leaves out space reserved by panels
// and docks, so a window wholly under one of those counts as off screen.
bool liesOnAScreen(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame)) return true;
    }
    return false;
}

// Offset between cascaded windows, about a title bar.
constexpr int kCascadeStep = 22;

}  // namespace

// A given window that lies on a screen is left alone whatever onlyIfNeeded says. With a null
// window and onlyIfNeeded false, visible windows are cascaded even if they are already on a
// screen.
void moveWindowsToVisibleScreen(QWidget* window, bool onlyIfNeeded) {
    if (window && liesOnAScreen(window)) return;
    QScreen* screen = menuBarScreen();
    if (!screen) return;
    const QRect visible = screen->availableGeometry();
    if (visible.width() <= 0 || visible.height() <= 0) return;
    QPoint cascade = visible.topLeft();
    const QWidgetList windows = window ? QWidgetList{window} : QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
        if (onlyIfNeeded && liesOnAScreen(w)) continue;
        OmLogNoFlood(kOmLogInfo, "moving window %s to visible screen %s",
                     qPrintable(w->windowTitle()), qPrintable(screen->name()));
        w->move(cascade);
        cascade += QPoint(kCascadeStep, kCascadeStep);
        // Starts again at the corner once the next position leaves the area: from (0, 0) on a wide
        // area 1080 high, the 50th window lands at 1078 and the next one would be at 1100, so it
        // goes back to (0, 0).
        if (!visible.contains(cascade)) cascade = visible.topLeft();
    }
}

namespace {

// A title bar and thin borders, for when no framed window tells better.
constexpr QMargins kEstimatedFrame(4, 30, 4, 4);

}  // namespace

QMargins frameMarginsLike(const QWidget* window) {
    if (window && window->windowHandle() && !window->windowHandle()->frameMargins().isNull())
        return window->windowHandle()->frameMargins();
    // Two passes: first the active window alone, then, for the null entry, the top-level windows.
    // Without an active window both passes search the whole list.
    for (const QWidget* shown : {QApplication::activeWindow(), static_cast<QWidget*>(nullptr)}) {
        const QWidgetList candidates =
            shown ? QWidgetList{const_cast<QWidget*>(shown)} : QApplication::topLevelWidgets();
        for (const QWidget* w : candidates) {
            if (w == window || !w->isVisible() || !w->windowHandle()) continue;
            const QMargins m = w->windowHandle()->frameMargins();
            if (!m.isNull()) return m;
        }
    }
    return kEstimatedFrame;
}

void placeWindowOnScreen(QWidget* window) {
    if (!window) return;
    const QWidget* active = QApplication::activeWindow();
    QScreen* screen = active && active != window ? active->screen() : menuBarScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QMargins frame = frameMarginsLike(window);
    const QRect inner = room.marginsRemoved(frame);
    if (inner.width() <= 0 || inner.height() <= 0) return;
    // With a 1920 by 1080 area and the estimated frame, the inner room is 1912 by 1046, so a 2000
    // by 900 window becomes 1912 by 900. The minimum size is applied last and wins over the room.
    const QSize size = window->size().boundedTo(inner.size()).expandedTo(window->minimumSize());
    if (size != window->size()) window->resize(size);
    // A window's position is that of its frame.
    const QSize outer = size.grownBy(frame);
    QPoint at = window->pos();
    // Qt sets WA_Moved when a position was given explicitly; that position is kept and only
    // clamped below.
    if (!window->testAttribute(Qt::WA_Moved)) {
        const QRect over =
            active && active != window && active->isVisible() ? active->frameGeometry() : room;
        at = over.center() - QPoint(outer.width() / 2, outer.height() / 2);
    }
    // QRect::right() is left plus width minus 1, hence the added 1: in a 1920-wide area from 0, a
    // 1000-wide frame may start at 0 to 920. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp does not allow; a frame that is too large then starts
    // at the left or top edge.
    at.setX(
        std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width())));
    at.setY(
        std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height())));
    window->move(at);
}
