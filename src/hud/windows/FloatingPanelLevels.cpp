#include "hud/windows/FloatingPanelLevels.h"

#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/KeloAlert.h"
#include "hud/windows/WindowUtilities.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

FloatingPanelLevels* gLevels = nullptr;

}  // namespace

FloatingPanelLevels::FloatingPanelLevels(QObject* parent) : QObject(parent) {}

void FloatingPanelLevels::install() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || gLevels) return;
    gLevels = new FloatingPanelLevels(app);
    app->installEventFilter(gLevels);
    QObject::connect(gLevels, &QObject::destroyed, [] { gLevels = nullptr; });
}

bool FloatingPanelLevels::panelsLowered() {
    return gLevels && !gLevels->lowered_.isEmpty();
}

bool FloatingPanelLevels::isModalWindow(const QWidget* widget) {
    return widget && widget->isWindow() && widget->isModal() &&
           !qobject_cast<const HUDThemeKeloWindow*>(widget);
}

bool FloatingPanelLevels::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) return false;
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (type == QEvent::Show && widget->isWindow()) {
        if (auto* panel = qobject_cast<HUDThemeKeloWindow*>(widget); panel && panel->isPanel()) {
            // Once it is shown: the alerts it covers come to its level.
            QPointer<HUDThemeKeloWindow> shown(panel);
            QTimer::singleShot(0, this, [shown] { KeloAlert::standAmongPanel(shown); });
            return false;
        }
    }
    if (!isModalWindow(widget)) return false;
    if (type == QEvent::Show) {
        lowerPanels(widget);
    } else if (!restoreQueued_) {
        // Another modal window may open as this one closes (an error after a
        // question): look once the event loop has settled.
        restoreQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            restoreQueued_ = false;
            restorePanelsUnlessModal();
        });
    }
    return false;
}

void FloatingPanelLevels::lowerPanels(QWidget* dialog) {
    // The Show event comes before the window is mapped: the panels drop
    // first, the dialog then maps above them. Each keeps its native window,
    // and with it the alerts and notices that stand over it.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<HUDThemeKeloWindow*>(top);
        if (!panel || panel == dialog || !(panel->windowFlags() & Qt::WindowStaysOnTopHint))
            continue;
        setStaysOnTop(panel, false);
        if (!lowered_.contains(panel)) lowered_.append(panel);
    }
    QPointer<QWidget> shown(dialog);
    QTimer::singleShot(0, this, [shown] {
        if (!shown || !shown->isVisible()) return;
        shown->raise();
        shown->activateWindow();
    });
}

void FloatingPanelLevels::restorePanelsUnlessModal() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && isModalWindow(top)) return;
    }
    const QList<QPointer<HUDThemeKeloWindow>> panels = std::exchange(lowered_, {});
    for (const QPointer<HUDThemeKeloWindow>& panel : panels) {
        // A window that stopped being a panel meanwhile stays down.
        if (!panel || !panel->isPanel() || (panel->windowFlags() & Qt::WindowStaysOnTopHint))
            continue;
        setStaysOnTop(panel, true);
    }
}

HUDThemeKeloWindow* FloatingPanelLevels::panelToStandAmong(const QWidget* over) {
    const auto* own = qobject_cast<const HUDThemeKeloWindow*>(over);
    if (own && own->isPanel()) return nullptr;
    const QRect covered = over ? over->frameGeometry() : QRect();
    HUDThemeKeloWindow* chosen = nullptr;
    qint64 most = -1;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<HUDThemeKeloWindow*>(top);
        if (!panel || !panel->isPanel() || !panel->isVisible()) continue;
        const QRect common = covered.intersected(panel->frameGeometry());
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > most) {
            most = area;
            chosen = panel;
        }
    }
    return chosen;
}
