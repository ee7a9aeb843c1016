/*
 * Gives themed windows their dark palette, pin button, stored frame and key handling, and holds
 * the process-wide throttle for drawing. A click on the pin runs through setIsAlwaysOnTop(), which
 * stores the choice, changes the background and calls setIsPanel() to set the stay-on-top flag.
 * Views queued by addViewNeedingDisplay() are repainted when the window gets its next update
 * request. The throttle counters, the dark flag and the drag flag are shared by the whole process,
 * not kept per window.
 */
#include "hud/windows/HUDThemeKeloWindow.h"

#include "foundation/OmLog.h"
#include "graphics/ImageUtilCategory.h"
#include "hud/theme/FPColorPalette.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/HUDThemeKeyProtocol.h"
#include "hud/windows/FloatingPanelLevels.h"
#include "hud/windows/HUDWindowServices.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/KlThumbTackButtonView.h"
#include "hud/windows/NSWindow_Additions.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/windows/WindowUtilities.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDrag>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <thread>
#include <utility>

std::atomic<int32_t> gThrottlePercentage{0};
std::atomic<int32_t> gThrottlePercentageIncrement{0};
// The start of the current burst of drawing in milliseconds, not microseconds. The draw count
// below belongs to the same burst, so the two are reset together.
std::atomic<uint64_t> gDrawStartTime{0};
std::atomic<uint32_t> gNumDrawsSinceStartTime{0};

namespace {

constexpr char kThrottlePercentageKey[] = "ThrottlePercentage";
constexpr char kPinToolTip[] = "Pin window so that the window is always on top";
// The pause that lets other work run once a burst of drawing overran.
constexpr auto kThrottleSleep = std::chrono::microseconds(33000);
// Side of the pin button when the window manager reports no title bar.
constexpr int kDefaultPinSide = 18;

bool sUsingDarkAppearance = false;
bool sIsDragDropInProgress = false;

}  // namespace

// Decides only; sleeping and resetting are left to waitIfNeeded(). A percentage of 0 or above 99
// turns the throttle off. At 50 the window is 50 / 2 + 1 = 26 ms: up to 26 ms nothing waits, from
// 27 to 78 ms a draw waits if at least five were counted before it, and past 78 ms it waits
// whatever the count.
bool drawThrottleShouldWait(uint64_t nowMs) {
    const int32_t p = gThrottlePercentage;
    if (p == 0 || p > 99) return false;
    const uint64_t window = uint64_t(p / 2 + 1);
    const uint64_t elapsed = nowMs - gDrawStartTime;
    // Counted before the window is checked, so draws made inside the window still weigh in once it
    // has passed.
    const uint32_t n = gNumDrawsSinceStartTime++;
    if (elapsed <= window) return false;
    return n >= 5 || elapsed > 3 * window;
}

void waitIfNeeded(QWidget*) {
    if (!drawThrottleShouldWait(getMicroS() / 1000)) return;
    std::this_thread::sleep_for(kThrottleSleep);
    // The clock is read again after the sleep; otherwise the 33 ms pause would count as drawing
    // time of the new burst.
    gDrawStartTime = getMicroS() / 1000;
    gNumDrawsSinceStartTime = 0;
}

void restartDrawThrottle() {
    gDrawStartTime = getMicroS() / 1000;
    gNumDrawsSinceStartTime = 0;
}

HUDThemeKeloWindow::HUDThemeKeloWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setTitleBarColour(defaultTextColor());
    initAppearance(this);
    setBackground(headerFillColor());
    initThrottlePercentage();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The signal reports focus changes of the whole application, and themeFieldEditor() drops
        // those outside this window. The connection is kept so that the destructor can cut it
        // early.
        focusConnection_ = connect(app, &QApplication::focusChanged, this,
                                   [this](QWidget*, QWidget* now) { themeFieldEditor(now); });
    }
}

void HUDThemeKeloWindow::themeFieldEditor(QWidget* editor) {
    if (!editor || editor->window() != this) return;
    // The focused widget may be a plain editor inside a themed control, so its direct parent is
    // asked when it has no theme keys itself. A null parent is fine here, as dynamic_cast turns it
    // into null.
    auto* object = dynamic_cast<const HUDThemeKeyProtocol*>(editor);
    if (!object) object = dynamic_cast<const HUDThemeKeyProtocol*>(editor->parentWidget());
    if (object) HUDTheme::setupFieldEditorColors(HUDThemeKelo::instance(), editor, this, object);
}

HUDThemeKeloWindow::~HUDThemeKeloWindow() {
    // The base class moves the focus while it deletes the children.
    disconnect(focusConnection_);
}

// Reading can also write: a value that is missing, not a number or outside 5 to 100 is replaced by
// 100 in the defaults. A stored 42.9 gives 42, while 4.9 truncates to 4 and is reset to 100. A
// number stored as text is reset too.
qint64 HUDThemeKeloWindow::throttlePercentagePreference() {
    UserDefaults& defaults = UserDefaults::standard();
    const QVariant value = defaults.object(kThrottlePercentageKey);
    const int type = value.typeId();
    const bool isNumber = type == QMetaType::Int || type == QMetaType::LongLong ||
                          type == QMetaType::UInt || type == QMetaType::ULongLong ||
                          type == QMetaType::Double || type == QMetaType::Float;
    if (isNumber) {
        // The integer value: reals are truncated, not rounded.
        const bool isReal = type == QMetaType::Double || type == QMetaType::Float;
        const qint64 percentage = isReal ? qint64(value.toDouble()) : value.toLongLong();
        if (percentage >= 5 && percentage <= 100) return percentage;
    }
    defaults.setObject(kThrottlePercentageKey, qint64(100));
    return 100;
}

bool HUDThemeKeloWindow::isUsingDarkAppearance() {
    return sUsingDarkAppearance;
}

const QPalette& HUDThemeKeloWindow::darkPalette() {
    // Made once, on first use. Every role is set, so that nothing of the
    // light default shows through in menus, dialogs and the style's bevels.
    static const QPalette dark = [] {
        const HUDTheme* theme = HUDThemeKelo::instance();
        const QColor text = defaultTextColor();
        const QColor window = headerFillColor();
        const QColor button = normalSolidFill();
        // The arguments are window text, button, light, dark, mid, text, bright text, base and
        // window, in that order. The three bevel shades are derived from the button colour, so
        // they follow it.
        QPalette palette(text, button, button.lighter(140), button.darker(160),
                         button.darker(120), text, Qt::white, textFillColor(), window);
        palette.setColor(QPalette::AlternateBase, boxFillColor());
        palette.setColor(QPalette::ToolTipBase, floatingWindowColor());
        palette.setColor(QPalette::ToolTipText, text);
        palette.setColor(QPalette::PlaceholderText, dimTextColor());
        palette.setColor(QPalette::Highlight, theme->selectionHighlightActiveColor());
        palette.setColor(QPalette::HighlightedText, theme->selectionTextActiveColor());
        // A setColor() without a group writes all groups, so the Inactive and Disabled exceptions
        // have to come after the general colours or they would be overwritten.
        palette.setColor(QPalette::Inactive, QPalette::Highlight,
                         theme->selectionHighlightInActiveColor());
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         theme->selectionTextInActiveColor());
        palette.setColor(QPalette::Link, kFPColorPresetPaletteDimText);
        palette.setColor(QPalette::LinkVisited, kFPColorPresetPaletteDimText.darker(120));
        for (QPalette::ColorRole role :
             {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
            palette.setColor(QPalette::Disabled, role, dimTextColor());
        palette.setColor(QPalette::Disabled, QPalette::Button, theme->disabledNormalSolidFill());
        return palette;
    }();
    return dark;
}

// Also sets the process-wide flag, so isUsingDarkAppearance() is true from the first themed window
// on. A null window changes neither.
void HUDThemeKeloWindow::initAppearance(QWidget* window) {
    if (!window) return;
    sUsingDarkAppearance = true;
    window->setPalette(darkPalette());
}

void HUDThemeKeloWindow::initApplicationAppearance() {
    sUsingDarkAppearance = true;
    QApplication::setPalette(darkPalette());
}

bool HUDThemeKeloWindow::isDragDropInProgress() {
    return sIsDragDropInProgress;
}

Qt::DropAction HUDThemeKeloWindow::dragImage(QDrag* drag, Qt::DropActions actions) {
    sIsDragDropInProgress = true;
    // exec() runs its own event loop until the drag ends, so code called from events meanwhile
    // sees isDragDropInProgress() as true.
    const Qt::DropAction result = drag->exec(actions);
    sIsDragDropInProgress = false;
    return result;
}

// Takes copies: a later change of the preference or of the global increment does not reach this
// window unless this runs again.
void HUDThemeKeloWindow::initThrottlePercentage() {
    if (usesThrottlePercentage_) throttlePercentage_ = throttlePercentagePreference();
    throttlePercentageIncrement_ = gThrottlePercentageIncrement;
}

void HUDThemeKeloWindow::setTitleBarColour(const QColor& colour) {
    titleBarColour_ = colour;
}

// Changes only the Window role of the present palette and makes the widget fill itself with it.
// initAppearance() replaces the whole palette, so calling it later would drop a colour set here.
void HUDThemeKeloWindow::setBackground(const QColor& colour) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
    setAutoFillBackground(true);
}

// The delegate's answer decides whether the key counts as handled; on false, keyPressEvent() goes
// on with it. Both Equal and Plus zoom in because many keyboards have plus as the shifted equals
// key.
bool HUDThemeKeloWindow::performKeyEquivalent(const QKeyEvent* event) {
    if (!zoomDelegate_ || !event || !(event->modifiers() & Qt::ControlModifier)) return false;
    switch (event->key()) {
        case Qt::Key_0:
            return zoomDelegate_->zoomPreviewToFit();
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            return zoomDelegate_->zoomPreviewIn();
        case Qt::Key_Minus:
            return zoomDelegate_->zoomPreviewOut();
        default:
            return false;
    }
}

// A view is queued once however often it asks. The entries are guarded pointers, so one deleted
// before the next update turns null and is skipped.
void HUDThemeKeloWindow::addViewNeedingDisplay(QWidget* view) {
    if (!view) return;
    for (const QPointer<QWidget>& v : viewsNeedingDisplay_) {
        if (v == view) return;
    }
    viewsNeedingDisplay_.append(view);
}

void HUDThemeKeloWindow::displayIfNeeded() {
    // The list is emptied before painting, so a view that queues itself while being repainted
    // waits for the next update instead of changing the list being walked.
    const QList<QPointer<QWidget>> views = std::exchange(viewsNeedingDisplay_, {});
    for (const QPointer<QWidget>& view : views) {
        if (!view) continue;
        // A hidden or fully clipped view has an empty visible region; it leaves the queue without
        // being painted.
        const QRect visible = view->visibleRegion().boundingRect();
        if (visible.width() != 0) view->repaint(visible);
    }
}

QString HUDThemeKeloWindow::toolTipInfo(QColor* color) const {
    if (color) *color = toolTipColor_;
    return toolTipInfo_;
}

void HUDThemeKeloWindow::setToolTipInfo(const QString& info, const QColor& color) {
    toolTipInfo_ = info;
    toolTipColor_ = color;
    // Called after both fields are set: the delegate receives only the window and can read the new
    // text and colour back through toolTipInfo().
    if (delegate_) delegate_->updateInfoBar(this);
}

void HUDThemeKeloWindow::setIsPanel(bool panel) {
    isPanel_ = panel;
    // install() returns at once when the watcher exists, so repeated pinning is harmless.
    if (panel) FloatingPanelLevels::install();
    setStaysOnTop(this, panel);
}

// Drops only the stay-on-top flag. isPanel_ stays true, which is how appActivating() knows to set
// the flag again.
void HUDThemeKeloWindow::appDeactivating() {
    if (!isPanel_) return;
    setStaysOnTop(this, false);
    if (isVisible()) {
        // Stay above the main window while not floating over other programs.
        if (QWidget* main = HUDWindowServices::shared().klWindow(); main && main != this)
            main->raise();
        raise();
    }
}

void HUDThemeKeloWindow::appActivating() {
    if (!isPanel_) return;
    setStaysOnTop(this, true);
}

bool HUDThemeKeloWindow::cancelOperation() {
    // The overlay comes first: when cancelOverlayView() takes the Esc, the panel stays open. False
    // at the end lets keyPressEvent() pass the key to the base class.
    if (cancelOverlayView(this)) return true;
    if (isPanel_ && !escKeyDoesNotCancelPanel_) {
        hide();
        return true;
    }
    return false;
}

namespace {

QString frameKey(const QString& name) {
    return QStringLiteral("NSWindow Frame %1").arg(name);
}

}  // namespace

// Stores the area inside the window manager's frame as "x y width height", for example "100 80 640
// 480". setFrameUsingName() reads the same order and passes it to setGeometry(), so the two must
// change together.
void HUDThemeKeloWindow::saveFrameUsingName(const QString& name) const {
    if (name.isEmpty()) return;
    const QRect frame = geometry();
    UserDefaults::standard().setObject(frameKey(name), QStringLiteral("%1 %2 %3 %4")
                                                           .arg(frame.x())
                                                           .arg(frame.y())
                                                           .arg(frame.width())
                                                           .arg(frame.height()));
}

// Needs exactly four whole numbers with a positive width and height. Anything else, such as "100
// 80 0 480" or no stored text, answers false and leaves the window where it is.
bool HUDThemeKeloWindow::setFrameUsingName(const QString& name) {
    if (name.isEmpty()) return false;
    const QStringList parts =
        UserDefaults::standard().string(frameKey(name)).split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 4) return false;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) return false;
    }
    if (values[2] <= 0 || values[3] <= 0) return false;
    setGeometry(values[0], values[1], values[2], values[3]);
    moveWindowsToVisibleScreen(this, true);
    return true;
}

// The button has no field of its own and is looked up among the children; null until
// makeThumbTackButton() has run. The search stops at direct children, so the pin of a themed
// window parented to this one is not taken for its own.
KlThumbTackButtonView* HUDThemeKeloWindow::thumbTackButtonView() const {
    return findChild<KlThumbTackButtonView*>(QString(), Qt::FindDirectChildrenOnly);
}

// A null result means the pin state is not stored, and callers test for null, not for empty.
QString HUDThemeKeloWindow::alwaysOnTopAutosaveName() const {
    if (frameAutosaveName_.isNull()) return QString();
    return QStringLiteral("isAlwaysOnTop %1").arg(frameAutosaveName_);
}

// A window without a button counts as pinnable. isHidden() is asked because isVisible() would also
// be false for a shown button while its window is still closed.
bool HUDThemeKeloWindow::isPinnable() const {
    KlThumbTackButtonView* button = thumbTackButtonView();
    return !button || !button->isHidden();
}

namespace {

// A drawing pin seen from the side, in the dim text colour.
QImage thumbTackImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The shapes below are laid out on a 16 by 16 grid; a side of 32 doubles each coordinate.
    p.scale(side / 16.0, side / 16.0);
    p.setPen(Qt::NoPen);
    p.setBrush(dimTextColor());
    p.drawRoundedRect(QRectF(5, 2, 6, 2), 1, 1);
    p.drawRect(QRectF(6.5, 4, 3, 4));
    p.drawRoundedRect(QRectF(3.5, 8, 9, 2), 1, 1);
    p.setPen(QPen(dimTextColor(), 1));
    p.drawLine(QPointF(8, 10), QPointF(8, 15));
    return image;
}

}  // namespace

KlThumbTackButtonView* HUDThemeKeloWindow::makeThumbTackButton() {
    if (KlThumbTackButtonView* existing = thumbTackButtonView()) return existing;
    const int titleHeight = heightOfTitleBar(this);
    const int side = titleHeight > 0 ? titleHeight : kDefaultPinSide;
    auto* button = new KlThumbTackButtonView(this);
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(kPinToolTip);
    const QImage image = thumbTackImage(side);
    // The icon holds one picture for the unchecked and a white one for the checked state, so
    // setChecked() alone switches between them.
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(tintedImageWithColor(image, Qt::white, false)), QIcon::Normal,
                   QIcon::On);
    button->setIcon(icon);
    button->setIconSize(QSize(side, side));
    button->setFixedSize(side, side);
    button->setStyleSheet("border: none; background: transparent;");
    // clicked() is not emitted by setChecked(), so setIsAlwaysOnTop() can update the button
    // without being called again through it.
    connect(button, &QToolButton::clicked, this, &HUDThemeKeloWindow::thumbTackClicked);
    placeThumbTackButton();
    button->raise();
    return button;
}

void HUDThemeKeloWindow::placeThumbTackButton() {
    KlThumbTackButtonView* button = thumbTackButtonView();
    if (!button) return;
    // Leaves 5 pixels at the right edge: in a window 400 wide an 18 pixel button goes to x = 400 -
    // 23 = 377.
    button->move(width() - (button->width() + 5), 0);
}

void HUDThemeKeloWindow::setPinnable(bool pinnable) {
    // Made even when it is to be hidden, since isPinnable() takes a missing button for a pinnable
    // window. Hiding it leaves the present on-top state alone.
    KlThumbTackButtonView* button = makeThumbTackButton();
    button->setVisible(pinnable);
    if (!pinnable) return;
    const QString key = alwaysOnTopAutosaveName();
    // Without an autosave name there is no stored choice, and the window starts pinned.
    const bool onTop = key.isNull() ? true : UserDefaults::standard().boolValue(key);
    setIsAlwaysOnTop(onTop);
}

void HUDThemeKeloWindow::setIsAlwaysOnTop(bool onTop) {
    if (onTop != isAlwaysOnTop()) {
        const QString key = alwaysOnTopAutosaveName();
        if (!key.isNull()) UserDefaults::standard().setObject(key, onTop);
        setBackground(onTop ? floatingWindowColor() : headerFillColor());
        setIsPanel(onTop);
        // Only show the button: re-reading the stored state here would pin a
        // window without an autosave name again the moment it is unpinned.
        makeThumbTackButton()->setVisible(true);
    }
    // Runs also when the state did not change, so a newly made button shows whether the window is
    // pinned.
    if (KlThumbTackButtonView* button = thumbTackButtonView()) button->setChecked(onTop);
}

void HUDThemeKeloWindow::thumbTackClicked(bool checked) {
    setIsAlwaysOnTop(checked);
}

bool HUDThemeKeloWindow::event(QEvent* event) {
    // The queued views are painted before the base class handles the update.
    if (event->type() == QEvent::UpdateRequest) displayIfNeeded();
    return QWidget::event(event);
}

void HUDThemeKeloWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        setTitleBarColour(isActiveWindow() ? defaultTextColor() : dimTextColor());
    QWidget::changeEvent(event);
}

void HUDThemeKeloWindow::keyPressEvent(QKeyEvent* event) {
    // Zoom keys are tried before Esc, and a key that neither takes goes to the base class.
    if (performKeyEquivalent(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && cancelOperation()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HUDThemeKeloWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The pin is placed from the right edge, so each change of width has to move it.
    placeThumbTackButton();
}

// Answering false without searching keeps Tab and Shift+Tab from moving the focus between the
// window's child widgets.
bool HUDThemeKeloWindow::focusNextPrevChild(bool) {
    return false;
}
