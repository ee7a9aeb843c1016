// The panel's menu and its keys, the undo stacks (one per server), and the
// preview's view controls and background image.

#include "foundation/KeloPrintfLog.h"
#include "hud/views/VNSViewCategory.h"
#include "hud/windows/KeloFilePanel.h"
#include "imageremap/ImageRemapDialogKit.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "imageremap/openGLview.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QUndoCommand>
#include <QUndoStack>

#include <memory>

namespace {

// Records edits as pairs of document snapshots, plays them back from the menu, and drives the
// preview's view settings. An UndoMark alive around an edit takes the first snapshot; when the
// outermost mark ends, a step is pushed if the document differs. Undo and Redo run that step,
// which hands one of its snapshots to restoreSnapshot, where a context string decides whether the
// step still fits the document being edited. updateMainMenu works out the menu's state from shown_
// and the current stack, so it must run after either changes. The view settings live in the
// checkboxes, the sliders and the preview.
void tellLiveImportStatus(const QString& status) {
    // These texts are matched exactly: "Success!" is what startLiveSvgImport reports and "Cancel"
    // is set by the menu action. A change of wording on either side sends the status to the
    // general line below.
    if (status == u"Success!") kelo::printf("Image Remap Live .svg Import completed successfully\n");
    else if (status == u"Cancel") kelo::printf("Image Remap Live .svg Import canceled\n");
    else kelo::printf("Image Remap live import status: %s\n", qPrintable(status));
}

const QString kTexturePathKey = QStringLiteral("texturePath");

// The stacks outlive every panel: a server's history stays while the
// program runs. Main thread only.
std::map<QString, std::unique_ptr<QUndoStack>>& undoStacks() {
    // Allocated once and never deleted, so no step is destroyed during program exit, when the
    // background work its destructor asks for might no longer be possible.
    static auto* stacks = new std::map<QString, std::unique_ptr<QUndoStack>>;
    return *stacks;
}

}  // namespace

// One edit: the document before and after it, as snapshots that share
// their unchanging values with the document and with each other. The stack runs redo() when
// the step is pushed; the edit is already made then.
class MultiScreenUndoCommand : public QUndoCommand {
public:
    MultiScreenUndoCommand(MultiScreenEditorPanel* panel, PlistNode::Ptr before, PlistNode::Ptr after,
                           QString context, const QString& name)
        : QUndoCommand(name), panel_(panel), before_(std::move(before)), after_(std::move(after)),
          context_(std::move(context)) {}
    // A step dies when the stack is cleared, passes its limit, or gets a new push after an undo.
    // It may then hold the last reference to large parts of two documents, so they are released
    // off the main thread.
    ~MultiScreenUndoCommand() override {
        MultiScreenDocument::dropInBackground(std::move(before_));
        MultiScreenDocument::dropInBackground(std::move(after_));
    }

    void undo() override {
        if (panel_) panel_->restoreSnapshot(before_, context_);
    }
    // QUndoStack calls this once from push() and again for each real redo. Only the first call is
    // swallowed; loading the snapshot then would needlessly replace the document that was just
    // edited.
    void redo() override {
        if (pushed_) {
            pushed_ = false;
            return;
        }
        if (panel_) panel_->restoreSnapshot(after_, context_);
    }

private:
    // The stacks outlive the panel, so this turns null when the panel is destroyed. The step then
    // does nothing, though the stack still moves past it.
    QPointer<MultiScreenEditorPanel> panel_;
    bool pushed_ = true;
    PlistNode::Ptr before_, after_;
    // The undoContext() of the moment the edit began; restoreSnapshot compares it with the current
    // one.
    QString context_;
};

MultiScreenEditorPanel::UndoMark::UndoMark(MultiScreenEditorPanel& panel, const QString& name)
    : panel_(panel), name_(name) {
    // Marks may nest, and only the outermost takes a snapshot. If one marked edit calls another,
    // the depth goes 0, 1, 2 and back, and the whole yields a single step under the outer mark's
    // name.
    if (panel_.undoDepth_++ > 0) return;
    const PlistNode::Ptr doc = panel_.editor_.document();
    panel_.undoBefore_ = MultiScreenDocument::snapshot(doc);
    panel_.undoBeforeContext_ = panel_.undoContext();
}

MultiScreenEditorPanel::UndoMark::~UndoMark() {
    if (--panel_.undoDepth_ > 0) return;
    const PlistNode::Ptr before = std::move(panel_.undoBefore_);
    panel_.undoBefore_.reset();
    const PlistNode::Ptr doc = panel_.editor_.document();
    QUndoStack* stack = panel_.undoManager();
    // No step is recorded when the panel has no usable stack, when nothing changed in value, or
    // when the edit moved to another file, mode or server. In the last case before and after would
    // belong to different documents.
    if (!stack || !before || !doc || before->equals(*doc) ||
        panel_.undoContext() != panel_.undoBeforeContext_) {
        MultiScreenDocument::dropInBackground(before);
        return;
    }
    // A whole document just sent to the server was snapshotted for it.
    PlistNode::Ptr after = panel_.editor_.sentSnapshotMatching();
    if (!after) after = MultiScreenDocument::snapshot(doc);
    // The push runs redo() at once, which pushed_ absorbs, and it destroys the steps that had been
    // undone.
    stack->push(new MultiScreenUndoCommand(&panel_, before, std::move(after),
                                           panel_.undoBeforeContext_, name_));
    panel_.updateMainMenu();
}

// Names the document being edited: the file's path in file mode, the server's name in live mode.
// Both modes share one stack per server, so the prefix is what keeps a file's step from being
// applied to the live document.
QString MultiScreenEditorPanel::undoContext() const {
    if (editor_.fileMode()) return QStringLiteral("file:") + filepath_;
    return QStringLiteral("live:") + editor_.serverName();
}

// Gives the selected server's stack, made on first use. The result is null while the panel is
// hidden, no server is named, or the status cover is up, so callers must check it.
QUndoStack* MultiScreenEditorPanel::undoManager() const {
    const QString name = editor_.serverName();
    if (!shown_ || name.isEmpty() || covered()) return nullptr;
    std::unique_ptr<QUndoStack>& stack = undoStacks()[name];
    if (!stack) {
        stack = std::make_unique<QUndoStack>();
        // Each step holds two copies of the document.
        stack->setUndoLimit(50);
    }
    return stack.get();
}

// Looks the stack up directly instead of through undoManager(), so the history is cleared even
// while the panel is hidden or covered, and no empty stack is created. The switch from file to
// live calls this because the document is replaced.
void MultiScreenEditorPanel::forgetUndoSteps() {
    const auto stack = undoStacks().find(editor_.serverName());
    if (stack != undoStacks().end()) stack->second->clear();
    updateMainMenu();
}

void MultiScreenEditorPanel::restoreSnapshot(const PlistNode::Ptr& snapshot, const QString& context) {
    // A step belongs to the document it was made on: after a switch to a
    // file or another server it would overwrite a different document.
    if (context != undoContext() || !snapshot) {
        qInfo().noquote() << "Image Remap undo skipped: made on" << context << "not" << undoContext();
        return;
    }
    // The place is kept as indexes and taken before the load, because the load replaces the nodes
    // and editItem_ would then point into the old document.
    const MultiScreenLocation at = editItem_ && editor_.document()
                                       ? MultiScreenDocument::locate(*editor_.document(), editItem_.get())
                                       : MultiScreenLocation{};
    restoringStep_ = true;
    // A fresh snapshot is loaded, not the stored one, so that later edits cannot alter what the
    // step will restore next time.
    editor_.loadFileFromPath(QString(), MultiScreenDocument::snapshot(snapshot));
    restoringStep_ = false;
    // In live mode the server must get the restored document as well; in file mode it is left
    // alone.
    if (!editor_.fileMode()) editor_.sendCompressedKitchenSink();
    // The selection stays where it was when that place still exists.
    PlistNode::Ptr item;
    // Walks down as far as the old selection went. For configuration 0, screen 2, control 5 it
    // takes configs[0], its screens[2], then controls[5]. If the step removed that control, the
    // item ends up null and nothing is selected, not the screen above it.
    if (const PlistNode::Ptr configs = configurations(); configs && at.configuration >= 0)
        if ((item = configs->at(at.configuration)) && at.screen >= 0) {
            const PlistNode::Ptr screens = item->value("screens");
            item = screens ? screens->at(at.screen) : nullptr;
            if (item && at.control >= 0) {
                const PlistNode::Ptr controls = item->value("controls");
                item = controls ? controls->at(at.control) : nullptr;
            }
        }
    select(item);
    updateMainMenu();
}

void MultiScreenEditorPanel::buildMainMenu() {
    toMainMenu_ = new QMenu(QStringLiteral("Image Remap"), this);
    toMainMenu_->setObjectName("toMainMenuItem");
    const auto add = [this](const char* title, const char* name, QKeySequence keys, auto run) {
        QAction* a = toMainMenu_->addAction(QString::fromLatin1(title));
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) a->setShortcut(keys);
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    // Their keys are the Edit menu's, which undoes this tab's steps.
    add("Undo", "undoMenuItem", QKeySequence(), [this] {
        if (QUndoStack* s = undoManager()) s->undo();
    });
    add("Redo", "redoMenuItem", QKeySequence(), [this] {
        if (QUndoStack* s = undoManager()) s->redo();
    });
    toMainMenu_->addSeparator();
    // Loading or starting a file replaces the document, so both go through whenChangesKept first
    // and run only when it lets them.
    add("Load File...", "toLoadFile", QKeySequence::Open, [this] { whenChangesKept([this] { chooseFileToLoad(); }); });
    add("New File", "toNewFile", QKeySequence::New, [this] { whenChangesKept([this] { newFile(); }); });
    add("Save", "toSaveMenuItem", QKeySequence::Save, [this] { save(); });
    add("Save As...", "toSaveFileAs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { chooseFileToSaveAs(); });
    toMainMenu_->addSeparator();
    // The selection's type decides what may be added: type 1 takes a screen, type 3 a control, and
    // type 2 either. Otherwise this does nothing.
    add("Add Control", "toAddControl", QKeySequence(), [this] {
        if (editType_ == 2 || editType_ == 3) chooseAdd(QStringLiteral("Add Control"));
    });
    add("Add Screen", "toAddScreenObject", QKeySequence(), [this] {
        if (editType_ == 1 || editType_ == 2) chooseAdd(QStringLiteral("Add Screen"));
        else preview_->update();
    });
    add("Copy Active to Texture", "toCopyActiveToTexture", QKeySequence(), [this] { copyRect(64); });
    add("Copy Texture to Active", "toCopyTextureToActive", QKeySequence(), [this] { copyRect(65); });
    toMainMenu_->addSeparator();
    add("Re-Address Controls...", "toReaddressControls", QKeySequence(), [this] { runRenumber(); });
    add("Quick Builder...", "toQuickBuilder", QKeySequence(), [this] { runQuickBuilder(); });
    add("Import/Export...", "toImportExportMenuItem", QKeySequence(), [this] { runImportExport(); });
    add("Live .svg Import...", "toLiveImportSvgMenuItem", QKeySequence(), [this] {
        // Asked before the file panel opens, so the operator does not choose a file for an import
        // that cannot start.
        QString status = liveSvgImportRefusal();
        if (status.isEmpty()) {
            // Two sentences are no title: the window's bar cut them in the
            // middle. They go whole under the panel's fields.
            const QString path = ImageRemapDialogKit::chooseFile(
                this, MultiScreenDocument::panelFolder(filepath_), false,
                QStringLiteral("Image Remap Live .svg Import"), QStringLiteral("SVG files (*.svg)"), QString(),
                QStringLiteral("Select .svg file for Image Remap Live Import.\nThe data in this file will be "
                               "checked at one-second intervals, and if it has been modified, the data will "
                               "be imported."));
            // From here startLiveSvgImport reports through the callback, once its read is done or
            // it refuses. Returning keeps a second status from being printed below.
            if (!path.isEmpty()) return startLiveSvgImport(path, tellLiveImportStatus);
            status = QStringLiteral("Cancel");
        }
        tellLiveImportStatus(status);
    });
    connect(toMainMenu_, &QMenu::aboutToShow, this, [this] { updateMainMenu(); });
    // Undo and redo follow the stack between openings too, for their keys.
    updateMainMenu();
}

void MultiScreenEditorPanel::updateMainMenu() {
    // May be called before buildMainMenu has made the menu.
    if (!toMainMenu_) return;
    const QUndoStack* stack = undoManager();
    for (QAction* a : toMainMenu_->actions()) {
        if (a->isSeparator()) continue;
        // Hidden, the panel's keys must not reach it.
        bool enabled = shown_;
        if (a->objectName() == u"undoMenuItem") {
            // The label carries the step's name: a step called "Move" reads "Undo Move". Without a
            // stack or a step it falls back to the bare word and is disabled.
            a->setText(stack && stack->canUndo() ? QStringLiteral("Undo ") + stack->undoText() : QStringLiteral("Undo"));
            enabled = enabled && stack && stack->canUndo();
        } else if (a->objectName() == u"redoMenuItem") {
            a->setText(stack && stack->canRedo() ? QStringLiteral("Redo ") + stack->redoText() : QStringLiteral("Redo"));
            enabled = enabled && stack && stack->canRedo();
        }
        a->setEnabled(enabled);
    }
    toMainMenu_->menuAction()->setVisible(shown_);
}

void MultiScreenEditorPanel::setShown(bool shown) {
    // A repeated call must stop here, since updateVisible reads the document from the server again
    // in live mode.
    if (shown == shown_) return;
    // Set before the calls below, because updateMainMenu and updateVisible both read it.
    shown_ = shown;
    editor_.setPanelVisible(shown);
    updateMainMenu();
    updateVisible();
}

QWidget* MultiScreenEditorPanel::buildViewControls() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    toShow2D_ = new QCheckBox(QStringLiteral("2D"), box);
    toShow3D_ = new QCheckBox(QStringLiteral("3D"), box);
    toShow2D_->setObjectName("toShow2D");
    toShow3D_->setObjectName("toShow3D");
    toShow2D_->setChecked(true);
    toShow3D_->setChecked(true);
    row->addWidget(toShow2D_);
    row->addWidget(toShow3D_);
    for (const int tag : {40, 41}) {
        QCheckBox* b = tag == 40 ? toShow2D_ : toShow3D_;
        // clicked comes only from the operator, not from setChecked, so setViewShown can set the
        // boxes without calling itself again.
        connect(b, &QCheckBox::clicked, this, [this, tag](bool on) { setViewShown(tag, on); });
    }
    const auto orbit = [&](const char* title, const char* name) {
        row->addWidget(new QLabel(QString::fromLatin1(title), box));
        auto* s = new QSlider(Qt::Horizontal, box);
        s->setObjectName(QString::fromLatin1(name));
        // The range is set before the signal is connected, and nothing moves a slider until both
        // pointers are assigned; the handler reads both.
        s->setRange(-180, 180);
        row->addWidget(s, 1);
        connect(s, &QSlider::valueChanged, this, [this] { setOrbit(toOrbitX_->value(), toOrbitY_->value()); });
        return s;
    };
    toOrbitX_ = orbit("Orbit X", "toOrbitX");
    toOrbitY_ = orbit("Orbit Y", "toOrbitY");
    auto* setImage = new QPushButton(QStringLiteral("Image..."), box);
    auto* forgetImage = new QPushButton(QStringLiteral("No Image"), box);
    setImage->setObjectName("toSetImage");
    forgetImage->setObjectName("toForgetImage");
    toImagePath_ = new QLabel(box);
    toImagePath_->setObjectName("toImagePath");
    // A path, named by whoever named the file: never markup.
    toImagePath_->setTextFormat(Qt::PlainText);
    row->addWidget(setImage);
    row->addWidget(forgetImage);
    row->addWidget(toImagePath_);
    connect(setImage, &QPushButton::clicked, this, [this] {
        const QString path = KeloFilePanel::choose(
            this, {.title = QStringLiteral("Select background image (PNG or JPEG) to load"),
                   .start = MultiScreenDocument::panelFolder(backgroundImage()),
                   .filters = {QStringLiteral("Images (*.png *.jpg *.jpeg)")}});
        if (!path.isEmpty()) setBackgroundImage(path);
    });
    connect(forgetImage, &QPushButton::clicked, this, [this] { setBackgroundImage(QString()); });
    return box;
}

void MultiScreenEditorPanel::setViewShown(int tag, bool on) {
    QCheckBox* box = tag == 40 ? toShow2D_ : tag == 41 ? toShow3D_ : nullptr;
    if (!box) return;
    box->setChecked(on);
    // One view always stays on.
    QCheckBox* other = box == toShow2D_ ? toShow3D_ : toShow2D_;
    // With only 2D on, switching it off turns 3D on, so the preview is not left without a view.
    if (!on && !other->isChecked()) other->setChecked(true);
    setGLmode();
}

// A tag other than 40 is answered for the 3D box.
bool MultiScreenEditorPanel::viewShown(int tag) const {
    return (tag == 40 ? toShow2D_ : toShow3D_)->isChecked();
}

void MultiScreenEditorPanel::setGLmode() {
    // One bit for each view: 2D alone gives 1, 3D alone 2, both 3.
    preview_->setMode(2 * int(toShow3D_->isChecked()) + int(toShow2D_->isChecked()));
}

// Serves both the sliders and callers in code. Moving a slider here emits valueChanged and enters
// this method again, but it ends there because setValue emits nothing for an unchanged value.
void MultiScreenEditorPanel::setOrbit(int x, int y) {
    const bool was = rebuilding_;
    rebuilding_ = true;
    toOrbitX_->setValue(x);
    toOrbitY_->setValue(y);
    // The earlier value is put back instead of false, so a nested call does not clear the flag
    // while the outer one is still setting sliders.
    rebuilding_ = was;
    // Read back from the sliders, which clamp to their range: an x of 200 reaches the preview as
    // 180.
    preview_->setOrbit(float(toOrbitX_->value()), float(toOrbitY_->value()));
}

// Keeps the preview, the stored preference and the label in step. An empty path clears all three,
// removing the preference instead of storing an empty one.
void MultiScreenEditorPanel::setBackgroundImage(const QString& path) {
    preview_->setTexturePath(path);
    if (path.isEmpty()) UserDefaults::standard().remove(kTexturePathKey);
    else UserDefaults::standard().setObject(kTexturePathKey, path);
    toImagePath_->setText(QFileInfo(path).fileName());
    toImagePath_->setToolTip(plainToolTip(path));
}

// The preview holds the path and the panel keeps no copy; the image chooser starts from the folder
// derived from it.
QString MultiScreenEditorPanel::backgroundImage() const {
    return preview_->texturePath();
}
