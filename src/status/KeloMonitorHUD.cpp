/*
 * Keeps a floating panel in step with the Status tab's selection. A selection goes through
 * setMonitorHUD, which picks the whole-server cell or the layer cell, gives it a server or none
 * and hands it to the view by raw pointer, so a cell must leave the view before it is destroyed.
 * Notifications of type 5, and showing or hiding the HUD, lead to fitWindowToView, which sizes,
 * places and shows or hides the window. The remembered layer survives an empty selection, so
 * showing the HUD again returns to the same part. As the view's target, the class also supplies
 * the context menu and builds cells from saved descriptions.
 */
#include "status/KeloMonitorHUD.h"

#include "foundation/KlStatusLine.h"
#include "foundation/OmLog.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "platform/NotificationCenter.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/ServerLinkNotifications.h"
#include "status/KeloBreakoutCell.h"
#include "status/KeloLayerBreakoutCell.h"
#include "status/KeloMonitorCell.h"
#include "status/KeloStatusView.h"
#include "status/StatusConstants.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <cmath>

KeloMonitorHUD::KeloMonitorHUD(KlE_Control_Status* link, KeloMonitorHUDOwner* owner)
    : link_(link), owner_(owner), window_(std::make_unique<HUDThemeKeloWindow>()) {
    window_->setIsPanel(true);
    window_->setWindowTitle(QStringLiteral("Monitor HUD"));
    // The window is the view's Qt parent and deletes it, so view_ stays a plain pointer.
    view_ = new KeloStatusView(QRectF(0, 0, 200, 100), window_.get());
    view_->setTarget(this);
    view_->setReportsSizeChanges(true);
    breakoutHudCell_ = std::make_unique<KeloBreakoutCell>();
    layoutMonitorHudCell(breakoutHudCell_.get());
    updateLayerHudCell();
    // Must follow updateLayerHudCell: while there is no layer cell, a view without a cell passes
    // the comparison there, and the new layer cell is installed.
    view_->setSingleCell(breakoutHudCell_.get());
    view_->reloadData();
    observer_ = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kKeloRemoteNotification), view_, [this](const Notification& n) {
            if (n.userInfo.value(QStringLiteral("type")).toInt() == 5) fitWindowToView(view_);
        });
}

KeloMonitorHUD::~KeloMonitorHUD() {
    // The cells are declared after window_ and so are destroyed before it and its view. Clearing
    // the cell first keeps the view from holding a dead pointer in between.
    view_->setSingleCell(nullptr);
}

KeloObject* KeloMonitorHUD::keloObjectForName(const QString& name) const {
    return link_ && !name.isEmpty() ? link_->keloObjectForName(name) : nullptr;
}

// The cell needs its server first, because isAspect_16x9 looks the ratio up by server name. The
// height must be set before the width, which is worked out from it.
void KeloMonitorHUD::layoutMonitorHudCell(KeloRemoteCell* cell) {
    cell->setThumbHeight(int32_t(layout_.hud_height));
    cell->setThumbAspect(cell->isAspect_16x9() ? kAspect16x9 : kAspect4x3);
    const int width = KeloRemoteCell::widthForThumbHeight(cell->thumbHeight(), cell->thumbAspect());
    cell->setCellWidth(width);
    view_->setMinimumWidth(float(width));
}

// Keeps the layer cell while its height still matches the layout and otherwise builds a new one,
// so a pointer from an earlier call may be dead afterwards. A new cell takes over neither layer
// number nor server from the old one.
KeloLayerBreakoutCell* KeloMonitorHUD::updateLayerHudCell() {
    if (layerHudCell_ && layerHudCell_->thumbHeight() == int32_t(layout_.hud_height))
        return layerHudCell_.get();
    auto fresh = std::make_unique<KeloLayerBreakoutCell>();
    // Swaps the view over while the old cell is still alive; the assignment that follows destroys
    // it.
    if (view_->singleCell() == layerHudCell_.get()) view_->setSingleCell(fresh.get());
    layerHudCell_ = std::move(fresh);
    layoutMonitorHudCell(layerHudCell_.get());
    layoutMonitorHudCell(breakoutHudCell_.get());
    return layerHudCell_.get();
}

// A setting that is absent or not a number converts to 0 and counts as off.
bool KeloMonitorHUD::isOn() {
    return owner_->layoutSetting(kHasMonitorBreakoutKey).toInt() != 0;
}

// The cell's own layer number wins over `part`: a cell for layer 3 shows layer 3 whatever the
// part, while a whole-server cell with part 2 shows layer 2. The choice is remembered even while
// the HUD is off, and a null cell leaves it alone. Callers reload the view themselves.
void KeloMonitorHUD::setMonitorHUD(KeloRemoteCell* cell, int part) {
    KeloRemoteCell* chosen = breakoutHudCell_.get();
    if (cell) {
        const int layer = cell->layerNumber() != 0 ? cell->layerNumber() : part;
        if (layer >= 1) {
            selectedKeloPart_ = layer;
            KeloLayerBreakoutCell* layerCell = updateLayerHudCell();
            layerCell->setLayerNumber(layer);
            chosen = layerCell;
        } else {
            selectedKeloPart_ = 0;
        }
    }
    // While the HUD is off the cell gets no server, which makes fitWindowToView hide the panel.
    chosen->setKeloObject(isOn() && cell ? cell->keloObject() : nullptr);
    layoutMonitorHudCell(chosen);
    view_->setSingleCell(chosen);
}

// True means that a name was given, not that the panel is visible: a name the link cannot resolve
// leaves the cell without a server, and the window stays hidden.
bool KeloMonitorHUD::showMonitorHUD(const QString& selectedKelo) {
    if (selectedKelo.isEmpty()) {
        KlStatusLine::shared().showStatusText(
            QStringLiteral("To show Monitor HUD, first select an Kelo or an Kelo layer"),
            QColor(Qt::yellow));
        return false;
    }
    // Switched on first, so that selections made from now on pass the isOn test in setMonitorHUD.
    owner_->changeMonitorSetting(QStringLiteral("1"), kHasMonitorBreakoutKey);
    KeloRemoteCell* chosen = breakoutHudCell_.get();
    if (selectedKeloPart_ != 0) {
        KeloLayerBreakoutCell* layerCell = updateLayerHudCell();
        layerCell->setLayerNumber(selectedKeloPart_);
        chosen = layerCell;
    }
    chosen->setKeloObject(keloObjectForName(selectedKelo));
    layoutMonitorHudCell(chosen);
    view_->setSingleCell(chosen);
    view_->reloadData();
    fitWindowToView(view_);
    owner_->saveKeloes();
    return true;
}

void KeloMonitorHUD::hideMonitorHUD() {
    owner_->changeMonitorSetting(QStringLiteral("0"), kHasMonitorBreakoutKey);
    setMonitorHUD(nullptr, 0);
    view_->reloadData();
    // If the panel is still visible here, its corner is saved before it is hidden, and the next
    // show starts from there.
    fitWindowToView(view_);
    owner_->saveKeloes();
}

QString KeloMonitorHUD::stringFromPoint(const QPoint& point) {
    return QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y());
}

// A fraction is cut off, so "{12.9, -40.5}" gives (12, -40). At most seven digits are accepted per
// number, which keeps toInt from overflowing. Callers must test `ok`, since a failure returns (0,
// 0), which is also a valid corner.
QPoint KeloMonitorHUD::pointFromString(const QString& text, bool* ok) {
    static const QRegularExpression form(QStringLiteral(
        "^\\s*\\{\\s*(-?\\d{1,7})(?:\\.\\d*)?\\s*,\\s*(-?\\d{1,7})(?:\\.\\d*)?\\s*\\}\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    *ok = match.hasMatch();
    return *ok ? QPoint(match.captured(1).toInt(), match.captured(2).toInt()) : QPoint();
}

QPoint KeloMonitorHUD::placement(const QVariant& stored, const QSize& size, const QRect& screen,
                                 bool onSomeScreen) {
    bool ok = false;
    const QPoint corner = pointFromString(stored.toString(), &ok);
    if (!ok) {
        // A 400 x 300 panel on a 1920 x 1080 screen at the origin lands at (760, 390). The
        // std::min calls put a panel larger than the screen at the screen's own corner instead of
        // beyond it.
        return {screen.x() + screen.width() / 2 - std::min(screen.width(), size.width()) / 2,
                screen.y() + screen.height() / 2 - std::min(screen.height(), size.height()) / 2};
    }
    // For a lost screen, the clamp moves x = 3000 to 1520 for a 400 wide panel on a screen 1920
    // wide. The inner std::max keeps the upper bound from falling below the lower one, which
    // std::clamp does not allow, when the panel is larger than the screen.
    if (onSomeScreen) return corner;
    // A screen that showed the panel may be gone: bring it back whole.
    return {std::clamp(corner.x(), screen.left(),
                       std::max(screen.left(), screen.right() + 1 - size.width())),
            std::clamp(corner.y(), screen.top(),
                       std::max(screen.top(), screen.bottom() + 1 - size.height()))};
}

QPoint KeloMonitorHUD::offStatusLine(QPoint topLeft, QSize size) const {
    const QRect line = owner_->statusLineOnScreen();
    // The panel's frame counts: its title bar or border may cover the line too.
    const QMargins frame(window_->geometry().left() - window_->frameGeometry().left(),
                         window_->geometry().top() - window_->frameGeometry().top(),
                         window_->frameGeometry().right() - window_->geometry().right(),
                         window_->frameGeometry().bottom() - window_->geometry().bottom());
    if (line.isEmpty() || !QRect(topLeft, size).marginsAdded(frame).intersects(line))
        return topLeft;
    // With the line's top at 900, a bottom border of 5 and a height of 300, the content starts at
    // 595 and the border ends just above the line.
    const int above = line.top() - frame.bottom() - size.height();
    const QScreen* screen = QGuiApplication::screenAt(line.center());
    const int top = screen ? screen->availableGeometry().top() + frame.top() : 0;
    // Above the line where the screen has room, else below it.
    return {topLeft.x(), above >= top ? above : line.bottom() + 1 + frame.top()};
}

// A visible panel keeps the corner it has now, so a move by the user wins over the stored one; a
// hidden panel starts from the setting.
void KeloMonitorHUD::fitWindowToView(QWidget* view) {
    if (view != view_) return;
    QWidget& window = *window_;
    const QSize size = view->size();
    QPoint topLeft;
    if (window.isVisible()) {
        topLeft = window.geometry().topLeft();
        // Stored before offStatusLine runs, so this call does not save a shift away from the
        // status line.
        owner_->setLayoutSetting(kMonitorHudPosnKey, stringFromPoint(topLeft));
    } else {
        QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        bool ok = false;
        const QPoint stored =
            pointFromString(owner_->layoutSetting(kMonitorHudPosnKey).toString(), &ok);
        bool onSomeScreen = false;
        for (const QScreen* s : QGuiApplication::screens())
            onSomeScreen = onSomeScreen || s->geometry().intersects(QRect(stored, size));
        topLeft = placement(owner_->layoutSetting(kMonitorHudPosnKey),
                            window.geometry().size().isEmpty() ? size : window.geometry().size(),
                            screenRect, onSomeScreen);
        // Only a readable corner that had to be moved is written back. A centred default is not
        // stored here, but by a later fit with the panel visible.
        if (ok && topLeft != stored)
            owner_->setLayoutSetting(kMonitorHudPosnKey, stringFromPoint(topLeft));
    }
    topLeft = offStatusLine(topLeft, size);
    const bool empty = !view_->singleCell() || !view_->singleCell()->keloObject();
    view->hide();
    window.setGeometry(QRect(topLeft, size));
    view->move(0, 0);
    view->show();
    if (empty) {
        window.hide();
    } else {
        window.show();
        window.raise();
    }
}

// `kelo` only tells whether something is selected; the server shown is the one in `cell`.
void KeloMonitorHUD::selectKeloObject(KeloObject* kelo, KeloRemoteCell* cell, int part) {
    if (kelo)
        setMonitorHUD(cell, part);
    else
        setMonitorHUD(nullptr, 0);
    view_->reloadData();
}

void KeloMonitorHUD::layoutSettingsChanged() {
    // Goes first because it may replace the view's cell; singleCell is read afterwards and so
    // gives the live one.
    updateLayerHudCell();
    if (view_->singleCell()) layoutMonitorHudCell(view_->singleCell());
    view_->reloadData();
}

// Must be called while the server object still exists, since its name is read through the cell.
// The on/off setting stays as it is, so the next selection fills the HUD again.
void KeloMonitorHUD::keloRemoved(const QString& name) {
    const KeloRemoteCell* shown = view_->singleCell();
    if (!shown || !shown->keloObject() || shown->keloObject()->name() != name) return;
    setMonitorHUD(nullptr, 0);
    view_->reloadData();
}

void KeloMonitorHUD::statusViewSelectionChanged(KeloStatusView* view) {
    view->setSelectedItem(-1);
}

QMenu* KeloMonitorHUD::menuForEvent(QContextMenuEvent* event, KeloStatusView* view) {
    (void)event;
    (void)view;
    // The HUD owns the menu, and the pointer returned is good until the next call.
    // actionForMenuItem recognises the entry by its text, so both places must use the same word.
    menu_ = std::make_unique<QMenu>(QStringLiteral("Contextual Menu"));
    menu_->addAction(QStringLiteral("Remove"));
    return menu_.get();
}

void KeloMonitorHUD::actionForMenuItem(QAction* item, KeloStatusView* view) {
    if (item->text() != QLatin1String("Remove")) {
        OmLogNoFlood(kOmLogError, "unknown menu item '%s'\n", qPrintable(item->text()));
        return;
    }
    // A breakout view loses just the item; elsewhere the owner is asked to remove the whole
    // server.
    if (view->isBreakout()) {
        view->removeItemAtIndex(view->menuItem());
        return;
    }
    const KeloRemoteCell* cell = view->cellAtIndex(view->menuItem());
    if (cell && cell->keloObject()) owner_->removeKeloWithName(cell->keloObject()->name());
}

// A missing number reads as 0. Layer goes before mix and mix before DMX master, so layer 0 with
// mix 2 and master 1 makes a mix cell. Outside a breakout view the three numbers are ignored.
std::unique_ptr<KeloRemoteCell> KeloMonitorHUD::createCellForDescription(
    const QVariantMap& description, bool breakout, KeloStatusView* view) {
    (void)view;
    std::unique_ptr<KeloRemoteCell> cell;
    const int layer = description.value(QStringLiteral("layer")).toInt();
    const int mix = description.value(QStringLiteral("mix")).toInt();
    const int dmx = description.value(QStringLiteral("DMX_Master")).toInt();
    if (!breakout) {
        cell = std::make_unique<KeloMonitorCell>();
        cell->setThumbHeight(layout_.thumbHeight);
    } else if (layer >= 1 || mix >= 1 || dmx >= 1) {
        auto layerCell = std::make_unique<KeloLayerBreakoutCell>();
        if (layer >= 1)
            layerCell->setLayerNumber(layer);
        else if (mix >= 1)
            layerCell->setMixNumber(mix);
        else
            layerCell->setDMX_MasterNumber(dmx);
        cell = std::move(layerCell);
    } else {
        cell = std::make_unique<KeloBreakoutCell>();
    }
    cell->setSubName(description.value(QStringLiteral("subName")).toString());
    // Comes before the aspect is set, because the stored ratio is found by the server's name.
    cell->setKeloObject(keloObjectForName(description.value(QStringLiteral("name")).toString()));
    cell->setThumbAspect(cell->isAspect_16x9() ? kAspect16x9 : kAspect4x3);
    if (breakout) layoutMonitorHudCell(cell.get());
    return cell;
}
