#pragma once

#include "platform/BackgroundWork.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// What the pixel-map model asks of the editor that shows it: refreshes,
// alerts and the view state kept in undo snapshots. Every method has an empty
// default, so that the model runs headless. Main thread only.
class PixelMapModelDelegate {
public:
    virtual ~PixelMapModelDelegate() = default;

    // After every full refresh: tables, context tabs and canvas reload.
    virtual void pixelMapDataUpdated() {}
    // Whether the keyboard is moving an edit through the patch list: its
    // rows must then stay where they are under the operator.
    virtual bool sortHeldWhileNavigating() { return false; }
    // An edit was refused ("Test Only") and the model rebuilt: the panes
    // that show the selected context and source show them again.
    virtual void editingRefused() {}
    // The canvas must recompute its contexts' sizes.
    virtual void contextSizeChanged() {}
    // A load repaired the document: the "Pixel Map Repairs" alert with this
    // text ("Errors were found.\n..."); the load itself succeeded.
    virtual void showPixelMapRepairs(const QString& text) { (void)text; }
    // A document could not be read: the "Invalid Pixel Map" alert text.
    virtual void invalidPixelMapFileReported(const QString& text) { (void)text; }
    // The live session's file is no longer the document's.
    virtual void endSession() {}
    // A save of the document started (live, or from a file command), or
    // the document was written.
    virtual void liveSaveStarted() {}
    virtual void saveSucceeded() {}
    // The program's file manager writes the document where there is one:
    // whether it took the bytes (with `waitUntilDone`, whether they were
    // written), reporting the written save later through the model's
    // notifySaveSuccessful. Nothing: the model writes them itself.
    virtual std::optional<bool> saveThroughFileManager(const QByteArray& data, const QString& path,
                                                       bool waitUntilDone, QString* error) {
        (void)data;
        (void)path;
        (void)waitUntilDone;
        (void)error;
        return std::nullopt;
    }
    virtual bool writesThroughFileManager() { return false; }
    virtual bool finishFileManagerWrites() { return true; }
    virtual void clearFileManagerWait() {}
    // An edit was made without a snapshot before it; called once per process
    // (the "Don't panic!" alert).
    virtual void undoRegistrationLost() {}
    virtual void updateCutCopyPasteButtons() {}
    // Undo is refused while the tab is hidden.
    virtual bool isVisible() { return true; }
    // The view's part of an undo snapshot (selections, scroll position, zoom,
    // the next-address fields), and its restoration.
    virtual QVariantMap undoViewState() { return {}; }
    virtual void restoreUndoViewState(const QVariantMap& snapshot) { (void)snapshot; }
    // Runs long work (an undo of a large document) off the main thread with
    // a sign on screen that it runs, as the editor's opens and imports show.
    virtual std::shared_ptr<BackgroundWork> runLongWork(const QString& title,
                                                        BackgroundWork::Work work,
                                                        BackgroundWork::Done done) {
        (void)title;
        return BackgroundWork::start(std::move(work), std::move(done));
    }
};
