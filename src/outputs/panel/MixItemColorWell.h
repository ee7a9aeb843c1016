#pragma once

#include <QColor>
#include <QWidget>

class MixItemColorWellDelegate;

// The colour badge of a mix row, showing the mix index. A press selects the
// row; a press on the already selected row opens the change-index dialog.
// The colour panel is never opened. Main thread only.
class MixItemColorWell : public QWidget {
    Q_OBJECT
public:
    explicit MixItemColorWell(QWidget* parent = nullptr);

    MixItemColorWellDelegate* delegate() const { return delegate_; }
    void setDelegate(MixItemColorWellDelegate* delegate) { delegate_ = delegate; }
    int mixIndex() const { return mixIndex_; }
    void setMixIndex(int index);
    bool canEditMixIndex() const { return canEditMixIndex_; }
    void setCanEditMixIndex(bool on);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

signals:
    // The badge of the selected row was pressed: the change-index dialog.
    void editMixIndexDialog(int mixIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    MixItemColorWellDelegate* delegate_ = nullptr;
    int mixIndex_ = 0;
    bool canEditMixIndex_ = false;
    QColor color_;
};
