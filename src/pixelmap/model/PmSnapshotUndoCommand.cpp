/*
 * Holds a step either as a full snapshot or as a rename's delta, and turns one into the other as
 * the step is done and undone. While a delta is held, snapshot_ is empty and undo rebuilds it from
 * the document as it stands then. The step keeps a plain pointer to the model, which has to
 * outlive it.
 */
#include "pixelmap/model/PmSnapshotUndoCommand.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmLogPanel.h"

PmSnapshotUndoCommand::PmSnapshotUndoCommand(PixelMapModel* model, QVariantMap snapshot,
                                             const QString& name)
    : model_(model), snapshot_(std::move(snapshot)) {
    if (!name.isNull()) setText(name);
}

PmSnapshotUndoCommand::~PmSnapshotUndoCommand() {
    PixelMapModel::discardSnapshot(std::move(snapshot_));
}

void PmSnapshotUndoCommand::keepAsRename(const QString& from, const QString& to,
                                         std::optional<PmProfileRenameDelta> made) {
    // Comes first, because keepDelta reads both names through rename_.
    rename_.emplace(from, to);
    if (!made) return keepDelta();
    delta_ = std::move(made);
    snapshot_.clear();
}

void PmSnapshotUndoCommand::keepDelta() {
    delta_ = PmProfileRenameDelta::make(snapshot_, model_->pixelMapFile().dict(), rename_->first, rename_->second);
    // Where no delta can be made the full snapshot stays, so undo still has something to restore.
    if (delta_) snapshot_.clear();
}

void PmSnapshotUndoCommand::undo() {
    if (delta_) {
        std::optional<QVariantMap> snapshot = delta_->snapshot(model_->pixelMapFile().dict());
        delta_.reset();
        if (!snapshot) {
            // Only an edit that left no step of its own between: the
            // document stays as it is, and redo keeps it so too.
            PmLogPanel::shared().log(kOmLogError,
                                     QStringLiteral("Undo %1: the document no longer matches the step; nothing was undone")
                                         .arg(text()));
            // snapshot_ was emptied when the delta was kept; without this a later redo would swap
            // in an empty map.
            snapshot_ = model_->buildUndoDict();
            return;
        }
        snapshot_ = std::move(*snapshot);
    }
    model_->swapSnapshot(snapshot_, PixelMapModel::Swap::UndoMayDefer, text());
}

void PmSnapshotUndoCommand::redo() {
    // QUndoStack::push calls redo itself, so only the calls after that one swap.
    if (!pushed_) {
        pushed_ = true;
        return;
    }
    // A rename's delta is made against the redone document: that one is
    // restored at once.
    model_->swapSnapshot(
        snapshot_, rename_ ? PixelMapModel::Swap::Now : PixelMapModel::Swap::RedoMayDefer, text());
    // Has to run before keepDelta, which may clear snapshot_.
    model_->settleUndoBelow(snapshot_);
    if (rename_) keepDelta();
}

void PmSnapshotUndoCommand::settle(const QVariantMap& laterSnapshot) const {
    if (delta_) delta_->settle(laterSnapshot);
}
