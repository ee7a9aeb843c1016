#pragma once

#include "imageremap/KlCutterPaster.h"

#include <QTreeWidget>

class MultiScreenEditorPanel;

// The image-remap editor's outline of configurations, screens and controls.
// Its keys act on the selected item: Delete (or Backspace) removes it,
// Ctrl+Up and Ctrl+Down move it past its neighbour, and Cut, Copy and Paste
// (their keys and the Edit menu's items) go through the clipboard. A click
// on the outline's empty space leaves nothing selected. Main thread only.
class DragOutline : public QTreeWidget, public KlCutterPaster {
public:
    // `target` is not owned and outlives the outline.
    DragOutline(MultiScreenEditorPanel& target, QWidget* parent);

    bool canCut() const override;
    bool canCopy() const override;
    bool canPaste() const override;
    void performCut() override;
    void performCopy() override;
    void performPaste() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The command a key stands for, or None.
    enum class Command { None, Delete, Up, Down, Cut, Copy, Paste };
    static Command commandFor(const QKeyEvent& key);

    MultiScreenEditorPanel& target_;
};
