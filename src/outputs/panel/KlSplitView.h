#pragma once

#include <QSplitter>
#include <QSplitterHandle>

class KlSplitViewDelegate;

// The split view of the Outputs panel: a 5-point divider drawn with a
// gradient and a round knob, whose moves the panel limits. Main thread only.
class KlSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit KlSplitView(KlSplitViewDelegate* delegate, QWidget* parent = nullptr);

    KlSplitViewDelegate* delegate() const { return delegate_; }
    // Where a divider dragged to `proposed` (pixels from the start) goes.
    int constrainedPosition(int proposed, int index) const;

protected:
    QSplitterHandle* createHandle() override;

private:
    KlSplitViewDelegate* delegate_;
};

// The divider: drags go through the delegate's limits.
class KlSplitHandle : public QSplitterHandle {
    Q_OBJECT
public:
    KlSplitHandle(Qt::Orientation orientation, KlSplitView* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int grabOffset_ = 0;
};
