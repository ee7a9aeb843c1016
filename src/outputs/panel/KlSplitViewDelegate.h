#pragma once

// What the Outputs panel's split view asks of the panel that owns it: the
// limits of a divider's drag. The panel implements it, so the split view
// needs no panel header. Main thread only.
class KlSplitViewDelegate {
public:
    virtual ~KlSplitViewDelegate() = default;
    // Where divider `dividerIndex` (0 the first) dragged to `proposed`
    // (pixels from the start) may go at least, and at most.
    virtual double splitViewConstrainMinCoordinate(double proposed, int dividerIndex) const = 0;
    virtual double splitViewConstrainMaxCoordinate(double proposed, int dividerIndex) const = 0;
};
