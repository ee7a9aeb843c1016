#pragma once

#include "platform/AttributedString.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class HUDButton;
class QTabWidget;
class QTimer;

// The message line of an overlay: keeps the attributed value it shows.
class OverlayTextField : public QLabel {
public:
    explicit OverlayTextField(QWidget* parent = nullptr);
    const AttributedString& attributedStringValue() const { return value_; }
    void setAttributedStringValue(const AttributedString& value);
    // Breaks the lines wider than `width` so that the text shows whole in
    // that width: between words where it can, anywhere in a word longer than
    // the width (a long path). The value is kept as it was.
    void wrapWithin(int width);

private:
    AttributedString value_;
};

// A dark speech bubble with a message and a row of HUD buttons, shown in a
// frameless child window of the window holding a view and pointing at it.
// The overlay is that child window itself, so the parent window's
// cancelOverlayView() finds and closes it. Drawn y-down: the pointer sits at
// the top-left corner, or at the top-right where the screen has no room for
// the bubble on the right of its point.
class OverlayView : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(HUDButton*)>;

    // Null for a null text, a view outside any window, or a suppressed text.
    static OverlayView* addOverlayViewWithTitle(const QString& text, QWidget* view);
    static OverlayView* addOverlayViewWithTitle(const AttributedString& text, QWidget* view);

    // The tag is kept in the button's "tag" property.
    HUDButton* addButtonWithTitle(const QString& title, qint64 tag, Action action);
    HUDButton* addOkButton();
    // Buttons of these sizes in one row of equal widths, evenly spaced;
    // widens the overlay when they need more room. y-down.
    static QList<QRect> buttonRow(const QList<QSize>& sizes, int* overlayWidth, int overlayHeight);
    void setShowsSuppressionButton(bool shows);
    void dontShowThisAgain();
    void dismiss();
    void setTitle(const QString& title);
    void centerInWindow();
    bool isCenteredInWindow() const { return centerInWindow_; }
    // Points the bubble at the label of a tab.
    void showAtTabViewItem(QTabWidget* tabView, int index);
    // The same for a label `bar` draws itself: the bubble points at the
    // middle of the label's lower edge (`label` in the bar's coordinates).
    void showAtLabel(QWidget* bar, const QRectF& label);

    int32_t flashCount() const { return flashCount_; }
    void setFlashCount(int32_t count) { flashCount_ = count; }
    // One blink tick.
    void flash();
    bool isFlashing() const { return timer_ != nullptr; }
    // The border colour the next draw uses.
    QColor borderColor() const;
    // Starts the blink timer when a flash count is set and none runs yet.
    void startFlashTimerIfNeeded();

    static QColor sDarkMenuFillColor();
    static QColor sDarkMenuStrokeColor();
    static QColor sDarkMenuStrokeColor2();
    static QColor sDarkButtonColor();
    static bool isSuppressed(const QString& text);

    ~OverlayView() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OverlayView(const QRect& frame, QWidget* parentWindow);
    static OverlayView* build(const QString& plain, const AttributedString& display, QWidget* view);
    void placeRelativeToView(QWidget* view);
    // Points the bubble at the screen point `tip`, kept on its screen.
    void pointAt(QPoint tip);
    QString messageText() const;

    bool centerInWindow_ = false;
    // Where the bubble points; empty while it is centred or not yet placed.
    std::optional<QPoint> tip_;
    // The pointer sits at the top-right corner: the bubble opens to the left
    // of its point, for lack of room on the right.
    bool pointerOnRight_ = false;
    int32_t flashCount_ = 0;
    QTimer* timer_ = nullptr;
};
