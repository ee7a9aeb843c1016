// File mode and live mode: the mode control, the reload button, and the
// server status that covers the editor while the selected server cannot be
// edited.

#include "imageremap/ImageRemapAlert.h"
#include "imageremap/ImageRemapMixes.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/views/OverlayView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Makes the server read its own image-remap file again.
constexpr int kRereadImageRemapCommand = 242;
// How often a shown live panel asks whether the server can still be edited.
constexpr int kStatusPollMs = 500;

// The outputs bridge's answer: why the selected server cannot be edited, or
// null. Without a bridge installed every server can.
QString hideIfNeeded(QWidget* container, QWidget** cover) {
    ImageRemapMixes* bridge = ImageRemapMixes::installed();
    return bridge ? bridge->hideIfNeeded(container, cover) : QString();
}

}  // namespace

QWidget* MultiScreenEditorPanel::buildLiveControls() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    toFileMode_ = new HUDSegmentedControl(box);
    toFileMode_->setObjectName("toFileMode");
    toFileMode_->setProperty(kTagProperty, 20);
    toFileMode_->cell()->setSegmentCount(2);
    toFileMode_->cell()->setLabel(QStringLiteral("File"), 0);
    toFileMode_->cell()->setLabel(QStringLiteral("Live"), 1);
    toFileMode_->setFixedWidth(140);
    connect(toFileMode_, &HUDSegmentedControl::selectedSegmentChanged, this,
            [this](int segment) { buttonProc(segment); });
    toPathLabel_ = new QLabel(QStringLiteral("File:"), box);
    toPathLabel_->setObjectName("toPathLabel");
    toFilePath_ = new QLabel(QStringLiteral("no file selected"), box);
    toFilePath_->setObjectName("toFilePath");
    // A path, named by whoever named the file: never markup.
    toFilePath_->setTextFormat(Qt::PlainText);
    toSaveButton_ = new QPushButton(QStringLiteral("Reload from File"), box);
    toSaveButton_->setObjectName("toSaveButton");
    toSaveButton_->setProperty(kTagProperty, 18);
    connect(toSaveButton_, &QPushButton::clicked, this, [this] { reloadFromFile(); });
    // The segmented control alone was easy to misread: which copy an edit
    // changes, the server's or a file's, is said in words beside it.
    toModeBadge_ = new QLabel(box);
    toModeBadge_->setObjectName("imageRemapModeBadge");
    toModeBadge_->setContentsMargins(8, 2, 8, 2);
    row->addWidget(toFileMode_);
    row->addWidget(toModeBadge_);
    row->addWidget(toPathLabel_);
    row->addWidget(toFilePath_, 4);
    row->addWidget(toSaveButton_);
    // Live mode hides the path; the buttons keep their size.
    row->addStretch(1);
    statusPoll_.setInterval(kStatusPollMs);
    connect(&statusPoll_, &QTimer::timeout, this, [this] { pollServerStatus(); });
    showMode(editor_.fileMode());
    return box;
}

void MultiScreenEditorPanel::showMode(bool fileMode) {
    {
        const QSignalBlocker quiet(toFileMode_);
        toFileMode_->setSelectedSegment(fileMode ? 0 : 1);
    }
    toPathLabel_->setVisible(fileMode);
    toFilePath_->setVisible(fileMode);
    toSaveButton_->setVisible(!fileMode);
    toModeBadge_->setText(fileMode ? QStringLiteral("FILE: edits change the file, not the server")
                                   : QStringLiteral("LIVE: edits go to the server at once"));
    toModeBadge_->setStyleSheet(fileMode ? QStringLiteral("QLabel { background: #2f5f8f; color: white; "
                                                          "font-weight: bold; border-radius: 3px; }")
                                         : QStringLiteral("QLabel { background: #b03020; color: white; "
                                                          "font-weight: bold; border-radius: 3px; }"));
}

void MultiScreenEditorPanel::noteByModeControl(const QString& text) {
    if (OverlayView* note = OverlayView::addOverlayViewWithTitle(text, toFileMode_)) note->addOkButton();
}

void MultiScreenEditorPanel::forgetFilePath() {
    filepath_.clear();
    toFilePath_->setText(QStringLiteral("no file selected"));
}

void MultiScreenEditorPanel::buttonProc(int segment) {
    // The path goes once the switch is made: the question on the way may
    // still save to it, or be cancelled.
    setFileMode(segment == 0);
}

void MultiScreenEditorPanel::setFileMode(bool fileMode) {
    if (fileMode) {
        if (!editor_.fileMode()) forgetFilePath();
        editor_.setFileMode(true);
        showMode(true);
        updateVisible();
        return;
    }
    updateVisible();
    if (!editor_.fileMode()) {
        showMode(false);
        return;
    }
    const QString reason = hideIfNeeded(nullptr, nullptr);
    if (!reason.isNull()) {
        noteByModeControl(QStringLiteral("cannot begin live session.\n%1").arg(reason));
        showMode(true);
        return;
    }
    ImageRemapAlert::ask(this, QStringLiteral("Switching from file to live session.\nCopy file to Kelo?"),
                         QString(),
                         {QStringLiteral("Yes (Copy to Kelo)"), QStringLiteral("No (Reread from Kelo)"),
                          QStringLiteral("Cancel")},
                         [this](int index) {
                             const int returnCode = index < 0 ? kCancelLive : kCopyToKelo + index;
                             // Reading the server's copy drops the file's
                             // edits: they are saved first on the operator's word.
                             if (returnCode != kRereadFromKelo) {
                                 alertDone(returnCode);
                                 return updateVisible();
                             }
                             whenChangesKept(
                                 [this] {
                                     alertDone(kRereadFromKelo);
                                     updateVisible();
                                 },
                                 [this] { showMode(true); });
                         });
}

void MultiScreenEditorPanel::alertDone(int returnCode) {
    if (returnCode == kCopyToKelo) {
        if (!editor_.sendCompressedKitchenSink()) return showMode(true);
        // The server's copy is read first (edits go only after a load) and
        // the file's document then replaces it, on screen and on the server.
        editor_.copyToServerAfterLoad();
    } else if (returnCode == kRereadFromKelo) {
        editor_.clearEditQueue();
    } else {
        showMode(true);
        return;
    }
    editor_.setFileMode(false);
    forgetFilePath();
    forgetUndoSteps();
    showMode(false);
    if (returnCode == kRereadFromKelo) editor_.reloadFromServer();
}

void MultiScreenEditorPanel::reloadFromFile() {
    // Without a server only the load starts.
    editor_.sendKeloRemoteCommand(kRereadImageRemapCommand);
    editor_.reload();
}

bool MultiScreenEditorPanel::covered() const {
    return serverStatusView_ && !serverStatusView_->isHidden() && serverStatusView_->parentWidget() == container_;
}

QString MultiScreenEditorPanel::serverStatusText() const {
    return covered() ? coverText_ : QString();
}

void MultiScreenEditorPanel::updateVisible() {
    if (!shown_) {
        statusPoll_.stop();
        return;
    }
    if (editor_.fileMode()) {
        statusPoll_.stop();
        if (serverStatusView_) {
            serverStatusView_->hide();
            serverStatusView_->setParent(nullptr);
        }
        for (QObject* child : container_->children())
            if (auto* view = qobject_cast<QWidget*>(child)) view->show();
        coverText_.clear();
        return;
    }
    QWidget* cover = serverStatusView_;
    coverText_ = hideIfNeeded(container_, &cover);
    serverStatusView_ = cover;
    selectedKeloIsActive_ = coverText_.isNull();
    statusPoll_.start();
    if (selectedKeloIsActive_) editor_.reloadFromServer();
}

// A server that goes offline, or comes back, changes the cover; the
// document is read again when it comes back.
void MultiScreenEditorPanel::pollServerStatus() {
    if (!shown_ || editor_.fileMode()) return statusPoll_.stop();
    if (hideIfNeeded(nullptr, nullptr) != coverText_) updateVisible();
}
