#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class HUDButton;
class QLabel;

// The patch list's warnings row: the error button with the count beside it,
// and the previous-error and next-error buttons. Each button shows its
// border only while the mouse is over it and is enabled only while there
// are warnings; the error button and the next-error button look forward,
// the previous-error button backward. With no warnings the error button
// shows a plain warning sign and the label "no warnings"; with warnings its
// own title in yellow and the count. Main thread only.
class PmErrorButtons : public QWidget {
public:
    // `search` gets +1 (forward) or -1 (backward).
    PmErrorButtons(std::function<void(int)> search, QWidget* parent = nullptr);

    void setErrorCount(int32_t errors);
    QString labelText() const;
    HUDButton* errorButton() const { return error_; }
    HUDButton* nextButton() const { return next_; }
    HUDButton* previousButton() const { return previous_; }

private:
    HUDButton* error_;
    QLabel* label_;
    HUDButton* previous_;
    HUDButton* next_;
    // The error button's own title, shown while there are warnings.
    QString errorTitle_;
};
