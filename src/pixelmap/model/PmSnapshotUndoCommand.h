#pragma once

#include "pixelmap/model/PmProfileRenameDelta.h"

#include <QUndoCommand>
#include <QVariantMap>

#include <optional>

class PixelMapModel;

// One undo step: a whole snapshot of the document and the editor's state.
// Undoing restores it and keeps the state it replaced, which redo restores in
// turn. A profile rename's step keeps, while it is done, only what the rename
// changed (PmProfileRenameDelta) and rebuilds the snapshot from the document
// when it is undone. Main thread only.
class PmSnapshotUndoCommand : public QUndoCommand {
public:
    PmSnapshotUndoCommand(PixelMapModel* model, QVariantMap snapshot, const QString& name);
    // A step dropped (by an edit after an undo, the stack's limit or a
    // document change) may hold a whole large document.
    ~PmSnapshotUndoCommand() override;

    // Marks the step as the rename of profile `from` to `to` and keeps it as
    // the rename's delta against the document, where the two line up.
    // `made`, where given, is the delta the rename was written with.
    void keepAsRename(const QString& from, const QString& to, std::optional<PmProfileRenameDelta> made);

    void undo() override;
    // Pushing the step must not restore anything: the change is already made.
    void redo() override;

    // `laterSnapshot` is the document of the step recorded or redone on top
    // of this one (PmProfileRenameDelta::settle).
    void settle(const QVariantMap& laterSnapshot) const;

private:
    void keepDelta();

    PixelMapModel* model_;
    QVariantMap snapshot_;
    std::optional<PmProfileRenameDelta> delta_;
    std::optional<std::pair<QString, QString>> rename_;
    bool pushed_ = false;
};
