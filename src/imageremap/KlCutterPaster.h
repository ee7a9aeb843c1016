#pragma once

// The cut-and-paste role of a view whose own items, not text, the Edit
// menu's Cut, Copy and Paste act on while the view has the keyboard focus.
// The Edit menu asks the focused widget for it. Main thread only.
class KlCutterPaster {
public:
    virtual ~KlCutterPaster() = default;
    // Whether each command would act now (the Edit menu enables its items
    // by them while it is open).
    virtual bool canCut() const { return false; }
    virtual bool canCopy() const { return false; }
    virtual bool canPaste() const { return false; }
    virtual void performCut() {}
    virtual void performCopy() {}
    virtual void performPaste() {}
};
