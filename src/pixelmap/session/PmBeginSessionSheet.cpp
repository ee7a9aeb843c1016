#include "pixelmap/session/PmBeginSessionSheet.h"

#include "hud/theme/KeloPilotColorCategory.h"
#include "pixelmap/model/PixelMapFileAccess.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/session/PmSessionHost.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/session/PmFileReveal.h"
#include "pixelmap/session/PmSessionServices.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Tint = PmLiveSession::Tint;

QString colourOf(Tint tint) {
    switch (tint) {
        case Tint::Yellow:
            return QStringLiteral("#d8c000");
        case Tint::Green:
            return QStringLiteral("#00a000");
        case Tint::Orange:
            return QStringLiteral("#ff8c00");
        default:
            return {};
    }
}

void setTinted(QLabel* label, const QString& text, Tint tint) {
    label->setText(text);
    const QString colour = colourOf(tint);
    label->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color: %1;").arg(colour));
}

QLabel* selectableLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Names of servers, folders and files, chosen by whoever named them:
    // never markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

const QString kFileItem = QStringLiteral("File...");

// Captioned fields, one a row from the top, each across `span` columns.
void addRows(QGridLayout* grid, std::initializer_list<std::pair<const char*, QLabel*>> rows, int span) {
    int row = 0;
    for (const auto& [caption, label] : rows) {
        // Captions very dim, so that what they name stands out.
        auto* title = new QLabel(QString::fromLatin1(caption), grid->parentWidget());
        title->setStyleSheet(QStringLiteral("color: %1;").arg(veryDimTextColor().name()));
        grid->addWidget(title, row, 0);
        grid->addWidget(label, row++, 1, 1, span);
    }
}

}  // namespace

PmBeginSessionSheet::PmBeginSessionSheet(PmSessionHost& editor, PmLiveSession& session, QWidget* parent)
    : QDialog(parent), editor_(editor), session_(session) {
    setObjectName("toBeginSessionWindow");
    setWindowTitle(QStringLiteral("Begin Pixel Mapping Session"));
    setWindowModality(Qt::WindowModal);
    // Overlays are laid over a view inside a window, never over the window.
    content_ = new QWidget(this);
    content_->setObjectName("toBeginSessionContent");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(content_);
    auto* outer = new QHBoxLayout(content_);

    // The server's side.
    auto* server = new QGroupBox(QStringLiteral("Kelo"), content_);
    auto* grid = new QGridLayout(server);
    kelo_ = selectableLabel(server, "toBeginSessionKelo");
    pixMap_ = selectableLabel(server, "toBeginSessionPixMap");
    folder_ = selectableLabel(server, "toBeginSessionFolder");
    folder_->setWordWrap(true);
    addRows(grid, {{"Kelo:", kelo_}, {"PixMap File Index:", pixMap_}, {"Folder:", folder_}}, 3);
    popUp_ = new QComboBox(server);
    popUp_->setObjectName("toBeginSessionPopUp");
    popUp_->addItem(kFileItem);
    QObject::connect(popUp_, &QComboBox::activated, this, [this](int item) { onFileChosen(item); });
    grid->addWidget(popUp_, 3, 0, 1, 4);
    message_ = selectableLabel(server, "toBeginSessionMsg");
    message_->setWordWrap(true);
    message_->setMinimumWidth(320);
    grid->addWidget(message_, 4, 0, 1, 4);
    grid->addWidget(addButton(kCreateNew, QStringLiteral("Create New"), "toBeginSessionCreateNew"), 5, 0);
    grid->addWidget(addButton(kRescan, QStringLiteral("Rescan"), "toBeginSessionRescan"), 5, 1);
    grid->addWidget(addButton(kReveal, QStringLiteral("Show in File Manager"), "toBeginSessionRevealInFinder"), 5, 2);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(addButton(kCancel, QStringLiteral("Cancel"), "toBeginSessionCancel"));
    row->addWidget(addButton(kBegin, QStringLiteral("Begin"), "toBeginSession"));
    grid->addLayout(row, 6, 0, 1, 4);

    // The open document's side.
    auto* current = new QGroupBox(QStringLiteral("Current File"), content_);
    auto* pane = new QGridLayout(current);
    currentName_ = selectableLabel(current, "toCurrentFileName");
    currentFolder_ = selectableLabel(current, "toCurrentFileFolder");
    currentFolder_->setWordWrap(true);
    currentKelo_ = selectableLabel(current, "toCurrentFileKelo");
    currentPixMap_ = selectableLabel(current, "toCurrentFilePixMap");
    currentMessage_ = selectableLabel(current, "toCurrentFileMsg");
    currentMessage_->setWordWrap(true);
    addRows(pane,
            {{"Name:", currentName_}, {"Folder:", currentFolder_}, {"Kelo:", currentKelo_},
             {"PixMap File Index:", currentPixMap_}},
            2);
    pane->addWidget(currentMessage_, 4, 0, 1, 3);
    pane->addWidget(addButton(kCurrentDiscard, QStringLiteral("Ignore File"), "toCurrentFileDiscard"), 5, 0);
    pane->addWidget(addButton(kCurrentSave, QStringLiteral("Save"), "toCurrentFileSave"), 5, 1);
    pane->addWidget(addButton(kCurrentSaveAs, QStringLiteral("Save As..."), "toCurrentFileSaveAs"), 5, 2);
    pane->addWidget(addButton(kCurrentReveal, QStringLiteral("Show in File Manager"), "toCurrentFileRevealInFinder"),
                    6, 0);
    pane->addWidget(addButton(kCurrentCopy, QString::fromLatin1(PmLiveSession::kCopyToKelo),
                              "toCurrentFileCopyToSelectedKelo"),
                    6, 1, 1, 2);

    outer->addWidget(current);
    outer->addWidget(server);
}

QPushButton* PmBeginSessionSheet::addButton(Button which, const QString& title, const char* name) {
    auto* button = new QPushButton(title, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, this, [this, which] { onButton(which); });
    buttons_[which] = button;
    return button;
}

void PmBeginSessionSheet::update() {
    const PmLiveSession::BeginSheet& s = session_.beginSheet();
    updating_ = true;
    setTinted(kelo_, s.keloTitle, Tint::Default);
    setTinted(pixMap_, s.indexText, s.indexTint);
    setTinted(folder_, s.folder, Tint::Default);
    setTinted(message_, s.message, s.messageTint);
    // "File..." and the server's files; the choice stays while it is there,
    // else the file carrying the index is chosen.
    const QStringList names = session_.candidateFileList();
    QStringList shown;
    for (int i = 1; i < popUp_->count(); ++i) shown << popUp_->itemText(i);
    if (shown != names) {
        popUp_->clear();
        popUp_->addItem(kFileItem);
        popUp_->addItems(names);
    }
    // The choice is the server's file: choosing another switches the
    // server, so an earlier choice never outlives the index it was made at.
    int select = -1;
    for (int i = 0; i < names.size() && select < 0; ++i)
        if (PmLiveSession::fileIndex(names[i]) == s.index) select = i;
    popUp_->setCurrentIndex(select + 1);
    popUp_->setEnabled(s.fileMenuEnabled);
    button(kBegin)->setEnabled(s.beginEnabled);
    button(kCreateNew)->setVisible(s.createNewShown);
    button(kCreateNew)->setEnabled(s.createNewEnabled);
    button(kCreateNew)->setStyleSheet(s.createNewShown ? QStringLiteral("color: #00a000;") : QString());
    button(kRescan)->setEnabled(true);
    button(kRescan)->setStyleSheet(s.rescanGreen ? QStringLiteral("color: #00a000;") : QString());

    setTinted(currentName_, s.currentName, s.currentNameTint);
    setTinted(currentFolder_, s.currentFolder, Tint::Default);
    setTinted(currentKelo_, s.currentKelo, Tint::Default);
    setTinted(currentPixMap_, s.currentIndexText, s.currentIndexTint);
    setTinted(currentMessage_, s.currentMessage, s.currentMessageTint);
    button(kCurrentReveal)->setEnabled(s.revealEnabled);
    button(kCurrentDiscard)->setText(s.discardTitle);
    button(kCurrentDiscard)->setEnabled(s.discardEnabled);
    button(kCurrentSave)->setEnabled(s.saveEnabled);
    button(kCurrentCopy)->setVisible(s.copyShown);
    button(kCurrentCopy)->setEnabled(s.copyShown);
    button(kCurrentCopy)->setText(s.copyTitle);
    updating_ = false;
}

void PmBeginSessionSheet::reject() { onButton(kCancel); }

void PmBeginSessionSheet::reveal(const QStringList& paths) {
    if (paths.size() == 1) PmFileReveal::reveal(paths.first());
    else PmFileReveal::revealAll(paths);
}

void PmBeginSessionSheet::onFileChosen(int item) {
    if (updating_ || item < 1) return;
    if (session_.switchToFile(popUp_->itemText(item))) return;
    // Refused: Begin takes the pop-up's file, so it shows the server's again.
    const QStringList names = session_.candidateFileList();
    int select = -1;
    for (int i = 0; i < names.size() && select < 0; ++i)
        if (PmLiveSession::fileIndex(names[i]) == session_.beginSheet().index) select = i;
    popUp_->setCurrentIndex(select + 1);
}

void PmBeginSessionSheet::onButton(Button which) {
    if (which == kCancel) {
        // The sheet goes first: ending the session may wait for a write
        // still in flight, whose overlay and Cancel stand in the window the
        // modal sheet would keep out of reach.
        session_.closeSessionSheet();
        session_.endSession();
        return;
    }
    PmSessionController& controller = editor_.sessionController();
    // A look waited for below this click (the sheet's own listing among
    // them) would be cut short by the button's: the button acts once it has
    // ended (or was given up at its overlay). A write into the sheet's
    // folder still pending refuses; a write of another server's folder goes
    // on beside the button's work.
    PmSessionServices& services = PmSessionServices::shared();
    if (services.fileManagerWouldCutALookShort()) {
        QTimer::singleShot(200, this, [this, which] {
            if (isVisible()) onButton(which);
        });
        return;
    }
    if (services.fileManagerWorkWith(session_.beginSheet().kelo, nullptr) != PmSessionServices::FolderWork::None) {
        controller.showFileManagerAlert();
        return;
    }
    const PmLiveSession::BeginSheet s = session_.beginSheet();
    PmFileCommands& files = editor_.fileCommands();
    switch (which) {
        case kCurrentReveal:
            reveal({s.currentPath});
            break;
        case kCurrentDiscard: {
            // Back to the saved file (or none); the session may drop it. The
            // file may lie on a share: the file manager looks, with its
            // time-out and Cancel.
            bool canceled = false;
            const bool saved = !s.currentPath.isEmpty() && PixelMapFileAccess::shared().exists(s.currentPath, nullptr, &canceled);
            if (canceled) break;
            if (saved)
                files.openPixelMap(s.currentPath);
            else
                controller.closeDocument();
            session_.setCurrentFileDiscarded(true);
            break;
        }
        case kCurrentSave:
            files.doPixelMapSave(QStringLiteral("Save Modified Pixel Map File"));
            break;
        case kCurrentSaveAs:
            files.onSavePixelMapAs();
            break;
        case kCurrentCopy: {
            const QString name =
                s.currentPath.isEmpty() ? QString::fromLatin1(PmFileCommands::kUntitledName) : QFileInfo(s.currentPath).fileName();
            files.saveAsPath(s.folder + QLatin1Char('/') + name);
            break;
        }
        case kReveal:
            reveal(s.urls.isEmpty() ? QStringList{s.folder} : s.urls);
            break;
        case kCreateNew: {
            const QString path = files.newPixelMapFileForDirectory(s.folder, s.index);
            // A file the server will find there must be known to it first.
            if (!path.isEmpty() && QFileInfo(path).absolutePath() == QFileInfo(s.folder).absoluteFilePath() &&
                PmLiveSession::fileIndex(QFileInfo(path).fileName()) == s.index)
                session_.rescan();
            break;
        }
        case kRescan:
            session_.rescan();
            session_.requestPmFileContent();
            break;
        case kBegin: {
            // The file of the index the server holds now; a sheet filled at
            // another is looked at again instead.
            const QString path = session_.beginPath();
            bool canceled = false;
            if (path.isEmpty() || !PixelMapFileAccess::shared().exists(path, nullptr, &canceled)) break;
            session_.closeSessionSheet();
            files.openPixelMap(path);
            const QString open = editor_.model().pixelMapFile().fileName();
            if (QFileInfo(open).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
                session_.finallyBeginSession(path, s.kelo);
            return;
        }
        default:
            break;
    }
    session_.requestBeginSessionRefresh();
}
