// File mode: loading, making and saving image-remap documents on disk.

#include "hud/windows/HUDProgressWindow.h"
#include "hud/windows/KeloFilePanel.h"
#include "imageremap/ImageRemapAlert.h"
#include "imageremap/ImageRemapDialogKit.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "platform/AtomicFileWriter.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <utility>

QWidget* MultiScreenEditorPanel::buildFileButtons() {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    const auto button = [&](const char* title, const char* name, int row, int column, auto run) {
        auto* b = new QPushButton(QString::fromLatin1(title), box);
        b->setObjectName(QString::fromLatin1(name));
        grid->addWidget(b, row, column);
        connect(b, &QPushButton::clicked, this, run);
    };
    button("Load File...", "toLoadFile", 1, 0, [this] { whenChangesKept([this] { chooseFileToLoad(); }); });
    button("New File", "toNewFile", 1, 1, [this] { whenChangesKept([this] { newFile(); }); });
    button("Save", "toSaveMenuItem", 2, 0, [this] { save(); });
    button("Save As...", "toSaveFileAs", 2, 1, [this] { chooseFileToSaveAs(); });
    return box;
}

void MultiScreenEditorPanel::chooseFileToLoad() {
    const QString path = KeloFilePanel::choose(
        this, {.title = QStringLiteral("Select Image Remap (MultiScreenData) file to load"),
               .start = MultiScreenDocument::panelFolder(filepath_),
               .filters = {QStringLiteral("Property lists (*.plist *.xml)"),
                           QStringLiteral("All files (*)")}});
    if (path.isEmpty()) return;
    // Large documents take a while to read: off the main thread, with
    // progress and Cancel, and the open document untouched until then.
    struct Read {
        PlistNode::Ptr document;
        QString why;
    };
    auto read = std::make_shared<Read>();
    QPointer<MultiScreenEditorPanel> self = this;
    HUDProgressWindow::run(
        this, QStringLiteral("Loading %1").arg(QFileInfo(path).fileName()),
        [path, read](BackgroundWork&) { read->document = MultiScreenEditor::readDocument(path, &read->why); },
        [self, path, read](BackgroundWork::Outcome outcome, const QString&) {
            if (!self || outcome == BackgroundWork::Outcome::Canceled) return;
            // A file that failed is told and logged as any other load, with
            // the reason its read gave: not read again on this thread.
            self->loadFile(path, read->document,
                           read->document || !read->why.isEmpty() ? read->why : QStringLiteral("not read"));
        },
        // A share that stops answering holds the read; Cancel then ends the
        // wait, not the thread.
        {}, BackgroundWork::Thread::Own);
}

void MultiScreenEditorPanel::chooseFileToSaveAs() {
    const QString path = chooseSavePath();
    if (!path.isEmpty()) saveFileAs(path);
}

QString MultiScreenEditorPanel::chooseSavePath() {
    // Property lists only: a name without their extension is given one.
    return KeloFilePanel::choose(this, {.save = true,
                                        .title = QStringLiteral("Select file and directory"),
                                        .start = MultiScreenDocument::panelFolder(filepath_),
                                        .filters = {QStringLiteral("Property lists (*.plist *.xml)")}});
}

bool MultiScreenEditorPanel::unsavedChanges() const {
    return editor_.fileMode() && editor_.document() && editor_.documentVersion() != savedVersion_;
}

void MultiScreenEditorPanel::whenChangesKept(std::function<void()> then, std::function<void()> otherwise) {
    if (!unsavedChanges()) return then();
    const QString name = filepath_.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(filepath_).fileName();
    ImageRemapAlert::ask(this, QStringLiteral("Do you want to save the changes made to the image remap \"%1\"?").arg(name),
                         QStringLiteral("Your changes will be lost if you don't save them."),
                         {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")},
                         [this, then = std::move(then), otherwise = std::move(otherwise)](int index) {
                             if (index == 1) return then();
                             if (index != 0) {
                                 if (otherwise) otherwise();
                                 return;
                             }
                             // The question's answer waits for the write's.
                             save([then, otherwise](bool saved) {
                                 if (saved)
                                     then();
                                 else if (otherwise)
                                     otherwise();
                             });
                         });
}

bool MultiScreenEditorPanel::loadFile(const QString& path, const PlistNode::Ptr& read, const QString& readFailure) {
    setFileMode(true);
    // A file that does not load leaves the open document and its path, so
    // that a later save cannot write the open document over that file.
    QString why;
    if (!editor_.loadFileFromPath(path, read, &why, read ? QString() : readFailure)) {
        ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Image Remap Load Error"),
                              QStringLiteral("Cannot load \"%1\": %2").arg(QFileInfo(path).fileName(), why));
        return false;
    }
    filepath_ = path;
    toFilePath_->setText(path);
    // Gains written back on reading are changes the file does not hold yet.
    savedVersion_ = editor_.documentVersion() - (std::exchange(gainsCorrected_, false) ? 1 : 0);
    forgetUndoSteps();
    return true;
}

void MultiScreenEditorPanel::newFile() {
    forgetFilePath();
    setFileMode(true);
    editor_.loadFileFromPath(QString(), MultiScreenDocument::newDocument());
    savedVersion_ = editor_.documentVersion();
    forgetUndoSteps();
}

void MultiScreenEditorPanel::saveFileAs(const QString& path, Saved then) {
    const auto answer = [&then](bool saved) {
        if (then) then(saved);
    };
    const auto refuse = [](QWidget* over, const QString& path, const QString& why) {
        ImageRemapAlert::show(over, ImageRemapAlert::Warning, QStringLiteral("Image Remap Save Error"),
                              QStringLiteral("Cannot save \"%1\": %2").arg(QFileInfo(path).fileName(), why));
    };
    // Two writes of one document could land in either order.
    if (saving_) return answer(false);
    if (!editor_.document()) editor_.loadFileFromPath(QString(), MultiScreenDocument::newDocument());
    QString why;
    const QByteArray data = editor_.document()->write(PropertyList::Format::Xml, &why);
    if (data.isEmpty()) {
        refuse(this, path, why);
        return answer(false);
    }
    saving_ = true;
    // What is saved is the document as it is now: edits made while the
    // bytes travel stay unsaved, and another document opened meanwhile
    // keeps its own name.
    const uint32_t version = editor_.documentVersion();
    const std::weak_ptr<PlistNode> document = editor_.document();
    QPointer<MultiScreenEditorPanel> self = this;
    // The file written becomes the document's own, with that version saved:
    // not when another document, or another file of this one, was taken
    // while the bytes travelled.
    const auto takeFile = [self, path, version, document, before = filepath_] {
        if (!self || self->editor_.document() != document.lock()) return;
        if (self->filepath_ != before && self->filepath_ != path) return;
        self->setFileMode(true);
        self->filepath_ = path;
        self->toFilePath_->setText(path);
        self->savedVersion_ = version;
    };
    ImageRemapDialogKit::write(
        this, QStringLiteral("Saving %1").arg(QFileInfo(path).fileName()), path,
        [data, path](const std::function<bool(double)>&) {
            // On the writing thread, as the write: a save killed half-way
            // left its temporary beside the file.
            AtomicFileWriter::removeLeftovers(path);
            return data;
        },
        [self, refuse, path, takeFile, then](BackgroundWork::Outcome outcome,
                                             const QString& error) {
            if (!self) return;
            self->saving_ = false;
            // The old file stays as it was unless every byte of the new one
            // landed; the document then stays unsaved.
            if (outcome == BackgroundWork::Outcome::Failed) refuse(self, path, error);
            const bool saved = outcome == BackgroundWork::Outcome::Finished;
            if (saved) takeFile();
            if (then) then(saved);
        },
        QStringLiteral("Image Remap Save"),
        // A Cancel too late to stop the replace: the file holds that version
        // after all, whether it was the document's file or a new one (Save
        // As, or the first save of a new document). A live session that
        // went on meanwhile is not turned into file mode by it.
        [self, takeFile] {
            if (self && self->editor_.fileMode()) takeFile();
        });
}

void MultiScreenEditorPanel::save(Saved then) {
    if (!editor_.fileMode()) {
        noteByModeControl(QStringLiteral("Image Remap edits are saved to disk immediately in a live session"));
        if (then) then(false);
        return;
    }
    if (filepath_.isEmpty() || !editor_.document()) {
        const QString path = chooseSavePath();
        if (!path.isEmpty()) return saveFileAs(path, std::move(then));
        if (then) then(false);
        return;
    }
    saveFileAs(filepath_, std::move(then));
}
