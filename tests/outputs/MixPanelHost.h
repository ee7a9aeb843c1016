/*
 * Lets mix commands run in a test with nothing on screen. The test sets the replies beforehand in
 * public fields, and the callbacks leave counts and strings there to be checked afterwards. The
 * selection is kept as an index and looked up in the static mix table on each call, so no pointer
 * to a mix is held. A move enters through applyDeltasToMix, which either writes a new rectangle or
 * passes the delta on to adjustOffset.
 */
#pragma once

#include "outputs/panel/KlMixPanelServices.h"
#include "outputs/model/MixRectangle.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

// A panel without windows for the mix commands: its undo steps and
// messages are recorded, and moves go straight to the table the way a drag
// without a map view does (no snapping): a mix with a parent moves its
// offset, a top-level mix its rectangle.
class MixPanelHost : public KlMixPanelServices {
public:
    bool isOutputsUI() const override { return outputs; }
    // Counts the request even when allowMark makes it fail, so a test can tell a refused mark from
    // one never asked for.
    bool markUndo() override {
        ++marks;
        return allowMark;
    }
    void addUndo(const QString& name) override { undoNames << name; }
    MixRectangle* selectedMix() override { return MixRectangle::mixRectangleAtIndex(selected); }
    void selectMixIndex(int index) override { selected = index; }
    void beginUndoGroup(const QString& name) override {
        ++groups;
        groupNames << name;
    }
    // The bar goes into the same list as the step names, so a group holding steps A and B reads A,
    // B, | there.
    void endUndoGroup() override { undoNames << "|"; }

    // Works from the position at the start of the drag, so a repeated call with a larger delta
    // replaces the earlier move instead of adding to it.
    void applyDeltasToMix(MixRectangle& mix, double dx, double dy, int dragVertex, const QRectF& worldrectOrig,
                          const QRectF& boundsOrig, QPointF offsetOrig, const std::array<QPointF, 4>&,
                          bool, int mapType) override {
        if (dragVertex != 0) return;
        MixRectangle* parent = mix.parent() ? MixRectangle::mixRectangleAtIndex(int(mix.parent())) : nullptr;
        if (mix.parent() && !parent) return;
        // Whole units of the bounds' origin, as a drag lands it.
        const double x = std::round(float(boundsOrig.x() + dx)), y = std::round(float(boundsOrig.y() + dy));
        // The delta is taken again from the rounded origin: bounds at 10.4 moved by 3.3 land on
        // 14, so dx becomes 3.6.
        dx = x - boundsOrig.x();
        dy = y - boundsOrig.y();
        if (mapType == 1 || !parent) {
            QRectF r = worldrectOrig.translated(dx, dy);
            r = QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
            // A child's rectangle is stored relative to its parent: world x 150 under a parent at
            // 100 is kept as 50.
            if (parent) r.translate(-parent->rect().topLeft());
            mix.setRect(r);
            return;
        }
        adjustOffset(mix, offsetOrig, dx, dy);
    }
    void adjustOffset(MixRectangle& mix, QPointF offsetOrig, double dx, double dy) override {
        QPointF d(dx, dy);
        if (mix.mix_rotation() != 0) d = mix.transformFromWorld(d);
        QPointF o = offsetOrig + d;
        const QRectF max = MixRectangle::uiMaxRect();
        // The limits come from the bounds before the new offset is set: a mix 100 wide in a 1920
        // wide maximum may shift by 2022 either way.
        const double lx = std::trunc(mix.mix_world_bounds().width() + max.width() + 2.0);
        const double ly = std::trunc(mix.mix_world_bounds().height() + max.height() + 2.0);
        o = QPointF(std::clamp(o.x(), -lx, lx), std::clamp(o.y(), -ly, ly));
        mix.setMix_offset(o);
        mix.recalculate();
        mix.forceUpdate();
    }
    void setSnapMode(int mode) override { snapModes << mode; }

    bool confirm(const QString& message, const QString& informative) override {
        alerts << message + " / " + informative;
        return answer;
    }
    bool ask(const QString& message, const QString& informative, const QString& first,
             const QString& second) override {
        alerts << message + " / " + informative + " / " + first + " / " + second;
        return answer;
    }
    void alert(const QString& message, const QString& informative) override {
        alerts << message + " / " + informative;
    }
    void overlay(const QString& text) override { overlays << text; }

    bool outputs = true;
    bool allowMark = true;
    bool answer = true;
    int selected = -1;
    int marks = 0;
    int groups = 0;
    QStringList groupNames;
    QStringList undoNames, alerts, overlays;
    QList<int> snapModes;
};
