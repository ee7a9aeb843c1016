// The image remap editor's live SVG import: one file the operator chose,
// looked at every second and, once modified, read into a configuration.
// The file is looked at and read on a worker: it may lie on a share that
// hangs, or be a FIFO whose opening waits for a writer; the window answers
// meanwhile, and a read still running holds back the next one.

#include "foundation/KlStatusLine.h"
#include "foundation/OmLog.h"
#include "imageremap/ImageRemapAlert.h"
#include "imageremap/ImageRemapSvg.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "platform/BoundedRegularFile.h"
#include "platform/MainThread.h"
#include "platform/WorkPool.h"

#include <QFileInfo>
#include <QPointer>

#include <optional>
#include <utility>

void MultiScreenEditorPanel::askLiveRead(const QString& path, QDateTime known,
                                         std::function<void(const LiveRead&)> then) {
    liveReadRunning_ = true;
    QPointer<MultiScreenEditorPanel> self = this;
    WorkPool::run([self, path, known, round = liveImportRound_, then = std::move(then)] {
        LiveRead read;
        read.modified = QFileInfo(path).lastModified();
        read.changed = !(read.modified.isValid() && known.isValid() && read.modified <= known);
        if (read.changed) {
            if (const std::optional<QByteArray> bytes = readRegularFile(path, &read.error))
                read.text = QString::fromUtf8(*bytes);
        }
        MainThread::runOnMain([self, round, read, then] {
            if (!self) return;
            self->liveReadRunning_ = false;
            // Asked before the import was started anew or stopped.
            if (round != self->liveImportRound_) return;
            then(read);
        });
    });
}

void MultiScreenEditorPanel::startLiveSvgImport(const QString& path,
                                                std::function<void(const QString& status)> done) {
    // Checked again: the server may have gone while the file was chosen.
    if (const QString refused = liveSvgImportRefusal(); !refused.isEmpty()) return done(refused);
    // What was asked of an earlier file is dropped.
    ++liveImportRound_;
    askLiveRead(path, QDateTime(), [this, path, done](const LiveRead& read) {
        if (!read.error.isEmpty()) return done(QStringLiteral(" Error:%1").arg(read.error));
        if (read.text.trimmed().isEmpty()) return done(QStringLiteral("Empty File or Formatting Issue"));
        // And again: the read may have taken a while.
        if (const QString refused = liveSvgImportRefusal(); !refused.isEmpty()) return done(refused);
        int index = -1;
        parentOf(editItem_, &index);
        if (!configurations() || index < 0 || index >= configurations()->count())
            return done(QStringLiteral("Invalid index for Image Remap config update"));
        liveImportIndex_ = index;
        liveImportPath_ = path;
        if (!liveImport_.isActive()) {
            liveImport_.start();
            liveImportSheet_ = ImageRemapAlert::ask(
                this, QStringLiteral("Image Remap Live .svg Import"),
                QStringLiteral("\nWhile this alert is visible, .svg live import is active.\n\nLive import is using the "
                               "file:\n\n %1\n\nIf this file is deleted, moved, or renamed while the live import is "
                               "active, the import will fail.")
                    .arg(path),
                {QStringLiteral("Stop Live Import")}, [this](int) { stopLiveSvgImport(); });
        }
        // The first look imports what was read now.
        liveImportFileModDate_ = QDateTime();
        takeLiveRead(read);
        done(QStringLiteral("Success!"));
    });
}

void MultiScreenEditorPanel::stopLiveSvgImport() {
    ++liveImportRound_;
    liveImport_.stop();
    liveImportPath_.clear();
    if (QWidget* sheet = std::exchange(liveImportSheet_, nullptr)) sheet->close();
}

void MultiScreenEditorPanel::performPeriodicSvgImport() {
    if (liveImportPath_.isEmpty() || liveReadRunning_) return;
    askLiveRead(liveImportPath_, liveImportFileModDate_, [this](const LiveRead& read) { takeLiveRead(read); });
}

void MultiScreenEditorPanel::takeLiveRead(const LiveRead& read) {
    if (!read.changed) return;
    liveImportFileModDate_ = read.modified;
    // Checked every second: the log keeps one line of a failure that lasts.
    if (!read.error.isEmpty()) {
        OmLogNoFlood(kOmLogWarning, " Error: %s\n", qPrintable(read.error));
        return;
    }
    const QString& text = read.text;
    if (text.isEmpty()) return;
    if (text.trimmed().isEmpty()) {
        OmLogNoFlood(kOmLogWarning, " Empty File or Formatting Issue\n");
        return;
    }
    QString notes, refusal;
    const PlistNode::Ptr config =
        ImageRemapSvg::liveConfiguration(text, liveImportPath_, &notes, &refusal);
    if (!refusal.isEmpty()) {
        // Said once for each version of the file: nothing of it is taken,
        // and the operator's next save is looked at again.
        const QString said = QStringLiteral("Live .svg import of %1 refused: %2")
                                 .arg(QFileInfo(liveImportPath_).fileName(), refusal);
        editor_.log().w("Image Remap %s", qPrintable(said));
        KlStatusLine::shared().showStatusText(said, Qt::red);
        return;
    }
    // An alert every second would bury the window; the log keeps what was left out.
    if (!notes.isEmpty())
        editor_.log().w("Image Remap live .svg import of %s left out:\n%s", qPrintable(liveImportPath_),
                        qPrintable(notes));
    const PlistNode::Ptr configs = configurations();
    if (!config || !configs) return;
    if (liveImportIndex_ < 0 || liveImportIndex_ >= configs->count()) {
        OmLogNoFlood(kOmLogWarning, "configIndex out of bounds: %i, could not replace screens\n",
                     liveImportIndex_);
        return;
    }
    const bool wasSelected = editItem_ == configs->at(liveImportIndex_);
    configs->insert(liveImportIndex_, config);
    configs->removeAt(liveImportIndex_ + 1);
    if (wasSelected) editItem_ = config;
    MultiScreenDocument::assignUIDs(*editor_.document());
    editor_.documentChanged();
    editor_.sendCompressedKitchenSink();
    refresh();
}
