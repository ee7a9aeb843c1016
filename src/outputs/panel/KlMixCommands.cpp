/*
 * Carries out the structural edits of the panel on the shared table of mixes: adding, pasting,
 * deleting, renumbering, laying out matrices and turning whole families. Snapshots, dialogs,
 * selection and snapping are reached through the panel services. An add marks for undo, creates
 * the mix and records it at once; selection and zoom follow from a timer that carries only the mix
 * index. A matrix under a rotated parent is built in three moves inside one undo group: the parent
 * is turned to 0, the cells are placed, and the family is turned back together.
 */
#include "outputs/panel/KlMixCommands.h"

#include "foundation/OmLog.h"
#include "outputs/panel/KlMixPanelServices.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsPopups.h"
#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>

const QString KlMixCommands::kOutputLimitText =
    QStringLiteral("Kelo has a limit of 32 outputs total.\nCannot add outputs.");

namespace {

constexpr int kAddSettleMs = 500;
constexpr int kWarningIndexes = 256;
constexpr int kLastWarningIndex = 255;

// The centring of a matrix along one axis: half of what the parent has
// beyond the matrix when they overlap, else 0.
int centring(double size, int count, double overlap, double parentSize) {
    // With a size of 1920, two columns, an overlap of 100 and a parent 4000 wide, the total is
    // 3740, the spare 260 and the result 130. Without overlap the matrix stays at the parent's
    // corner, however large the parent is.
    if (overlap <= 0) return 0;
    const double total = size * count - (count - 1) * overlap;
    const double spare = std::trunc(parentSize) - std::trunc(total);
    return spare > 0 ? int(std::trunc(spare / 2)) : 0;
}

}  // namespace

bool KlMixCommands::refuseForLimit(size_t adding) {
    // Reaching the limit is allowed, passing it is not: 31 screen mixes and one more make 32 and
    // go ahead, 32 and one more are refused with the overlay.
    if (MixRectangle::screenMixes().size() + adding <= size_t(kMaxOutputs)) return false;
    panel_.overlay(kOutputLimitText);
    return true;
}

// Creates the mix only: the caller checks the limit, marks before and records after. A parent that
// no longer exists gives 0 rather than a top-level mix.
int KlMixCommands::addNewMixWithParent(unsigned parent, QSizeF size, int screenGroup, int startAt) {
    const bool outputs = panel_.isOutputsUI();
    if (parent > 0) {
        MixRectangle* p = MixRectangle::mixRectangleAtIndex(int(parent));
        if (!p) return 0;
        // A child starts with screen index 0; the search for a free display number below is for
        // top-level outputs.
        const int index = MixRectangle::addNewMix(size, 0, outputs, screenGroup, startAt);
        if (index < 1) return index;
        MixRectangle* m = MixRectangle::mixRectangleAtIndex(index);
        m->setParent(parent);
        if (outputs) {
            m->setIsOutput(true);
            p->forceUpdate();  // it renders its children from now on
        }
        // A child starts with its parent's angle, so that it lies square to the parent from the
        // beginning.
        m->setMix_rotation(p->mix_rotation());
        panel_.updateUnique_ui_color_ids();
        return index;
    }
    int screen = 0;
    if (outputs) {
        // Finds the lowest free display number: with 1, 2 and 4 taken the new output gets 3.
        // Values below 1 may be in the set but do no harm, as the search starts at 1.
        std::set<int> taken;
        for (const MixRectangle* s : MixRectangle::screenMixes()) taken.insert(s->screen_index());
        screen = 1;
        while (taken.count(screen)) ++screen;
    }
    const int index = MixRectangle::addNewMix(size, screen, outputs, screenGroup, startAt);
    if (index >= 1) panel_.updateUnique_ui_color_ids();
    return index;
}

int KlMixCommands::addOne(int tag) {
    if (refuseForLimit(1)) return 0;
    // A sub-mix needs a selection; without one, tag 102 adds a top-level mix of 1920 by 1080. With
    // mix 000 selected the parent is 0 too, but the size is that of the selection.
    MixRectangle* selected = tag == 102 ? panel_.selectedMix() : nullptr;
    const unsigned parent = selected ? unsigned(selected->mixIndex()) : 0;
    const QSizeF size = selected ? selected->worldrect().size() : QSizeF(1920, 1080);
    panel_.markUndo();
    const int index = addNewMixWithParent(parent, size, 1, 0);
    recordAdd();
    // The timer is bound to context_, so it dies with this object. It carries the index, not a
    // pointer, because the mix may be deleted during the delay.
    QTimer::singleShot(kAddSettleMs, &context_, [this, index] { delayedAddOutputs(index); });
    return index;
}

int KlMixCommands::addMultiMix() {
    panel_.markUndo();
    // A multi-mix starts with no size and no members; the list is filled in later through the mix
    // list field.
    const int index = addNewMixWithParent(0, QSizeF(0, 0), 1, 0);
    if (MixRectangle* m = MixRectangle::mixRectangleAtIndex(index)) {
        m->setMultiMix(true);
        m->setMulti_mix({});
    }
    recordAdd();
    QTimer::singleShot(kAddSettleMs, &context_, [this, index] { delayedAddOutputs(index); });
    return index;
}

// The new mix is one undo step and reaches the server at once: left unsent
// until the selection settles, the server's next "mixes" would take it back.
void KlMixCommands::recordAdd() {
    MixRectangle::updateConfiguration();
    panel_.addUndo(QStringLiteral("Add Output(s)"));
}

void KlMixCommands::delayedAddOutputs(int index) {
    if (index < 1) return;
    panel_.selectMixIndex(index);
    panel_.zoomToSelection(false);
    panel_.delayedUpdateMix_screen_uid(index);
}

void KlMixCommands::copySelected() {
    const MixRectangle* s = panel_.selectedMix();
    if (s && s->mixIndex() != 0) setCopyPasteMix(s->mixIndex());
}

void KlMixCommands::setCopyPasteMix(int index) {
    copyPasteMix_ = index;
    copied_ = MixRectangle::mixRectangleAtIndex(index);
}

bool KlMixCommands::hasCopy() const {
    // The index alone would not do, since another mix may have taken it after a deletion. The
    // stored pointer is only compared here, never followed.
    return copied_ && copyPasteMix_ > 0 && MixRectangle::mixRectangleAtIndex(copyPasteMix_) == copied_;
}

int KlMixCommands::pasteMix() {
    // Looked up now: the copied mix may have changed or gone since.
    const MixRectangle* source = hasCopy() ? MixRectangle::mixRectangleAtIndex(copyPasteMix_) : nullptr;
    if (!source) return 0;
    panel_.markUndo();
    const int index = MixRectangle::pasteMix(source, panel_.isOutputsUI());
    // A failed paste records nothing.
    if (index >= 1) recordAdd();
    if (index >= 1)
        QTimer::singleShot(kAddSettleMs, &context_, [this, index] { delayedAddOutputs(index); });
    return index;
}

QString KlMixCommands::deleteChildrenText(const MixRectangle& mix) {
    QString text = QStringLiteral("Selected mix has sub-mixes/outputs.\nWill delete sub-outputs/sub-mixes also:\n");
    // The list names direct children, the same ones deleteSelected() gathers.
    for (const MixRectangle* c : mix.children())
        text += cFormat(c->isOutput() ? " sub-output %d '%s'\n" : " sub-mix %d '%s'\n", c->mixIndex(),
                        qPrintable(c->name()));
    return text;
}

bool KlMixCommands::deleteSelected() {
    MixRectangle* m = panel_.selectedMix();
    // Mix 000 is the global surface and cannot be deleted.
    if (!m || m->mixIndex() == 0) return false;
    std::vector<int> gone;
    if (!m->children().empty()) {
        if (!panel_.confirm(QStringLiteral("Delete sub-outputs/sub-mixes?"), deleteChildrenText(*m)))
            return false;
        // Indexes are collected, not pointers, because the objects go away in deleteMixes().
        // Children are listed before the mix itself.
        for (const MixRectangle* c : m->children()) gone.push_back(c->mixIndex());
    }
    if (m->parent() != 0) {
        if (MixRectangle* p = MixRectangle::mixRectangleAtIndex(int(m->parent()))) {
            const auto& siblings = p->children();
            // The mix being deleted is still among its siblings here and must be left out, or the
            // parent of a last sub-output would not be told to update.
            const bool otherOutputs = std::any_of(siblings.begin(), siblings.end(), [m](const MixRectangle* c) {
                return c != m && c->isOutput();
            });
            if (!otherOutputs) p->forceUpdate();  // it stops rendering its children
        }
    }
    gone.push_back(m->mixIndex());
    MixRectangle::deleteMixes(gone);
    panel_.addUndo(QStringLiteral("Delete Output"));
    return true;
}

std::vector<KlMixCommands::Cell> KlMixCommands::matrixCells(const Matrix& m) {
    // Zero or negative counts from the dialog are taken as 1, so there is at least one cell.
    const int cw = std::max(1, m.columns), ch = std::max(1, m.rows);
    const int ox = centring(m.width, cw, m.overlapH, m.parentSize.width());
    const int oy = centring(m.height, ch, m.overlapV, m.parentSize.height());
    std::vector<Cell> cells;
    cells.reserve(size_t(cw * ch));
    // Rectangles are laid edge to edge and the offsets pull them together. With width 1920,
    // overlap 100 and a centring of 130, column 0 sits at 0 + 130 and column 1 at 1920 + 30 =
    // 1950. Column 0 ends at 2050, which gives the 100 of overlap.
    for (int r = 0; r < ch; ++r)
        for (int c = 0; c < cw; ++c)
            cells.push_back({QRectF(c * m.width, r * m.height, m.width, m.height),
                             QPointF(ox - m.overlapH * c, oy - m.overlapV * r)});
    return cells;
}

bool KlMixCommands::matrixFits(int columns, int rows) {
    // With 20 screen mixes present, 4 by 3 makes 32 and fits; with 21 it does not.
    return size_t(std::max(1, columns) * std::max(1, rows)) + MixRectangle::screenMixes().size() <=
           size_t(kMaxOutputs);
}

int KlMixCommands::buildMatrix(const Matrix& m) {
    if (!panel_.markUndo()) return 0;
    // The limit is tested for the whole matrix before anything is created, so a refused matrix
    // leaves no partial rows behind.
    if (panel_.isOutputsUI() && !matrixFits(m.columns, m.rows)) {
        panel_.overlay(kOutputLimitText);
        return 0;
    }
    panel_.beginUndoGroup(m.title);
    panel_.markUndo();
    MixRectangle* parent = m.parent ? MixRectangle::mixRectangleAtIndex(int(m.parent)) : nullptr;
    const float angle = parent ? parent->mix_rotation() : 0;
    // Cells are computed for an unrotated parent, so its angle is taken off before they are placed
    // and put back below.
    if (angle != 0) {
        rotateAndPreserveChildren(0, *parent);
        parent->recalculate();
    }
    int last = 0;
    for (const Cell& cell : matrixCells(m)) {
        last = addNewMixWithParent(parent ? m.parent : 0, QSizeF(m.width, m.height), m.screenGroup,
                                   m.startIndex);
        if (last < 1) continue;
        MixRectangle* added = MixRectangle::mixRectangleAtIndex(last);
        added->setRect(cell.rect);
        added->setMix_offset(cell.offset);
        added->recalculate();
    }
    MixRectangle::updateConfiguration();
    panel_.addUndo(m.title);
    if (angle != 0) {
        // The step above has used up the mark, so the turn back needs its own. Both steps lie in
        // the same undo group.
        panel_.markUndo();
        rotateAndPreserveChildren(angle, *parent);
        MixRectangle::updateConfiguration();
        panel_.addUndo(m.title);
    }
    panel_.endUndoGroup();
    panel_.selectMixIndex(last >= 1 ? last : -1);
    panel_.zoomToSelection(false);
    return last;
}

KlMixCommands::IndexChange KlMixCommands::editMixIndex(int newIndex) {
    MixRectangle* m = panel_.selectedMix();
    // An OK without a usable new number still counts as done: it saves and sends, but makes no
    // undo step.
    if (!m || newIndex < 1 || newIndex == m->mixIndex()) {
        MixRectangle::saveToDisk(false);
        KlOutputsIFDEFs::remoteUpdate();  // a colour change reaches the server
        return IndexChange::Closed;
    }
    if (!panel_.markUndo()) return IndexChange::NotMarked;
    // A refusal means that the number is taken. The dialog can then stay open, as nothing was
    // changed or recorded.
    if (!m->changeIndex(newIndex)) {
        panel_.alert(QStringLiteral("Mix Already Exists"),
                     cFormat("Cannot change mix index. Mix %03d already exists", newIndex));
        return IndexChange::Refused;
    }
    MixRectangle::updateConfiguration();
    panel_.addUndo(QStringLiteral("Change Mix Index"));
    // The mix is found under its new number from here on, so the selection has to follow.
    panel_.selectMixIndex(newIndex);
    MixRectangle::saveToDisk(false);
    return IndexChange::Closed;
}

// Passes the mix's present geometry as the starting point, so callers must recalculate() after
// each move or turn before the next one.
void KlMixCommands::moveBy(MixRectangle& d, QPointF delta, bool withView) {
    panel_.carryMix(d, delta.x(), delta.y(), d.worldrect(), d.mix_world_bounds(), d.mix_offset(),
                    d.worldVerts(), withView);
}

// Carries each mix to where the rotation of `centreOf` takes its first
// corner: once without the map (undoing the old angle about the centre),
// then with it (applying the new one).
void KlMixCommands::rotateAndPreserveChildren(float degrees, MixRectangle& m) {
    // The turning centre is fixed before any angle changes. A top-level mix uses its world
    // rectangle, a child its world bounds.
    const QPointF c = m.parent() == 0 ? m.worldrect().center() : m.mix_world_bounds().center();
    const float old = m.mix_rotation();
    std::vector<MixRectangle*> family;
    // Two levels are carried along, children and grandchildren, and all of them get the same angle
    // as the mix.
    for (MixRectangle* child : m.children()) {
        family.push_back(child);
        for (MixRectangle* grandchild : child->children()) family.push_back(grandchild);
    }
    if (!family.empty()) panel_.setSnapMode(1);
    struct Carry {
        QPointF a, b;
    };
    std::vector<Carry> carry;
    carry.reserve(family.size());
    for (MixRectangle* d : family) {
        const QPointF a = d->worldVerts()[0];
        const QPointF p = c - a;
        // This must be worked out while the mix still has its old angle, because
        // transformFromWorld() depends on it. The stored difference moves the corner to where it
        // would lie without that angle.
        carry.push_back({a, p - m.transformFromWorld(p)});
        d->setMix_rotation(degrees);
    }
    m.setMix_rotation(degrees);
    m.recalculate();
    m.forceUpdate();
    for (size_t i = 0; i < family.size(); ++i) {
        MixRectangle& d = *family[i];
        d.recalculate();
        d.forceUpdate();
        // Setting the angle has itself shifted the first corner. Adding old corner minus present
        // corner cancels that shift, so the corner ends exactly at a + b.
        moveBy(d, carry[i].b + (carry[i].a - d.worldVerts()[0]), false);
        d.recalculate();
        carry[i].a = d.worldVerts()[0];
        // Measured again after the first move, the corner's distance from the centre is turned by
        // the new angle, and the difference is the second move.
        const QPointF q = carry[i].a - c;
        moveBy(d, m.transformToWorld(q) - q, true);
        d.recalculate();
        d.forceUpdate();
    }
    if (m.parent() != 0) {
        // The old angle comes back for a moment because rotateChild() measures from it. The family
        // has been placed already and is not touched there.
        m.setMix_rotation(old);
        m.recalculate();
        m.forceUpdate();
        rotateChild(degrees, m);
    }
    settle(family);
}

// The same two moves for a single mix that has a parent: back out of the old angle, then into the
// new one. Centre, corner and b are read before the angle is set.
void KlMixCommands::rotateChild(float degrees, MixRectangle& m) {
    panel_.setSnapMode(1);
    const QPointF c = m.mix_world_bounds().center();
    const QPointF a = m.worldVerts()[0];
    const QPointF p = c - a;
    const QPointF b = p - m.transformFromWorld(p);
    m.setMix_rotation(degrees);
    m.recalculate();
    m.forceUpdate();
    moveBy(m, (a - m.worldVerts()[0]) + b, false);
    m.recalculate();
    const QPointF q = m.worldVerts()[0] - c;
    moveBy(m, m.transformToWorld(q) - q, true);
    m.recalculate();
    m.forceUpdate();
    settle({&m});
}

// A last pass of zero moves lets snapping settle what the turn left
// fractionally off an edge.
void KlMixCommands::settle(const std::vector<MixRectangle*>& moved) {
    // Only the settling moves depend on the snap state. Clearing the lines and resetting the mode
    // happen in either case, since the callers have left snap mode 1 on.
    if (panel_.updateShouldSnapState(false, false)) {
        panel_.setSnapMode(2);
        for (MixRectangle* d : moved) {
            moveBy(*d, QPointF(0, 0), true);
            d->recalculate();
            d->forceUpdate();
        }
    }
    panel_.clearSnapLines();
    panel_.updateShouldSnapState(true, false);
    panel_.setSnapMode(0);
}

int KlMixCommands::nextWarningIndex(int selected, bool forward,
                                    const std::function<int(int)>& rowShowsWarning) {
    // Without a selection the walk starts at 1 in both directions.
    int i = selected >= 0 ? selected + (forward ? 1 : -1) : 1;
    // There are 256 visits for 255 indexes, so the selected mix gets its turn as well. From 10
    // forward the walk runs 11 to 255, then 1 to 10, and returns 10 if it alone has a warning.
    for (int visit = 0; visit < kWarningIndexes; ++visit, i += forward ? 1 : -1) {
        // Index 0 is never visited: 255 steps forward to 1, and 1 steps back to 255.
        if (i > kLastWarningIndex) i = 1;
        if (i < 1) i = kLastWarningIndex;
        const MixRectangle* m = MixRectangle::mixRectangleAtIndex(i);
        // Only top-level outputs can be the answer; empty indexes, plain mixes and children are
        // passed over.
        if (!m || !m->isOutput() || m->parent() != 0) continue;
        const int row = rowShowsWarning(i);
        if (row < 0) continue;
        // One of three signs is enough: a display uid that differs from the real one, warning text
        // in the row, or a patch warning.
        if (m->screen_uid() != m->screen_real_uid() || row == 1 || patchWarning(*m)) return i;
    }
    return -1;
}
