/*
 * Runs a file dialog that lists folders and checks chosen paths through the waits of
 * KeloPathLooks. choose() makes the panel, lets start() find the first folder, runs it modally and
 * hands back the path. Later moves go through goInto() to showListing(), which brings history,
 * list and boxes into step. A name goes from accept() or activated() through look() to
 * acceptLooked(), which alone closes the dialog with a result. looking_ marks a wait and turns
 * away new moves; the panel may be destroyed meanwhile, so a QPointer is tested before members are
 * touched again.
 */
#include "hud/windows/KeloFilePanel.h"

#include "hud/windows/KeloAlert.h"
#include "hud/windows/KeloFilePanelList.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <utility>

namespace {

// The extensions a name filter stands for: "Images (*.png *.jpg)" gives
// png and jpg; patterns that are no plain extension ("*", "data*") none.
QStringList extensionsOf(const QString& filter) {
    QStringList extensions;
    for (const QString& pattern : KeloFilePanelList::patternsOf(filter)) {
        // "*.tar.gz" gives "tar.gz" whole, while "*.*" leaves "*" and is dropped below, as a
        // wildcard cannot be appended to a file name.
        const QString extension =
            pattern.startsWith(QLatin1String("*.")) ? pattern.mid(2) : QString();
        if (!extension.isEmpty() &&
            !extension.contains(QRegularExpression(QStringLiteral("[*?\\[\\]]"))))
            extensions << extension;
    }
    return extensions;
}

// `path` made absolute from the working folder, from the text alone.
QString absolute(const QString& path) {
    // cleanPath also folds ".." and drops a trailing slash, which parentOf() and nameOf() rely on:
    // from "/home/u", "a/../b/" becomes "/home/u/b".
    return QDir::cleanPath(
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
}

// The folder that holds `path`, from the text alone: "/" for "/" itself.
QString parentOf(const QString& path) {
    // "/a/b" gives "/a". For "/a" the slash is at 0, and cutting there would leave an empty
    // string, so the root is returned instead.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The last name of `path`; "/" for "/".
QString nameOf(const QString& path) {
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isEmpty() ? path : name;
}

// May be empty, when Qt knows no such location; callers check for that.
QString documentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Holds the full path of an item in the sidebar and in the "Look in" box, where the title shown
// may be shorter. It lies one past Qt::UserRole, which QComboBox::addItem fills with its own user
// data.
constexpr int kPathRole = Qt::UserRole + 1;

}  // namespace

KeloFilePanel::KeloFilePanel(QWidget* parent, const Options& options) : QDialog(parent) {
    if (!options.objectName.isEmpty()) setObjectName(options.objectName);
    // The mode and the filters must be set before build(), which picks the accept button and fills
    // the type box from them.
    acceptMode_ = options.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen;
    filters_ = options.filters;
    setWindowTitle(!options.title.isEmpty() ? options.title
                   : options.save           ? QStringLiteral("Save As")
                                            : QStringLiteral("Open"));
    setSizeGripEnabled(true);
    build(options);
}

void KeloFilePanel::build(const Options& options) {
    QStyle* style = this->style();
    auto* grid = new QGridLayout(this);

    lookInLabel_ = new QLabel(QStringLiteral("Look in:"), this);
    lookIn_ = new QComboBox(this);
    lookIn_->setObjectName(QStringLiteral("lookInCombo"));
    // As wide as the panel makes it: a long path would widen the panel.
    lookIn_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lookIn_->setMinimumContentsLength(24);
    lookIn_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lookInLabel_->setBuddy(lookIn_);
    // `activated` comes from the operator's choice only, not from changes made in code, so
    // refilling the box starts no further move. The panel can go while goInto() waits, hence the
    // guard.
    connect(lookIn_, &QComboBox::activated, this, [this](int index) {
        QPointer<KeloFilePanel> self(this);
        const QString folder = lookIn_->itemData(index, kPathRole).toString();
        // A folder not gone into leaves the box on the folder shown.
        if (!goInto(folder) && self) fillLookIn();
    });
    const auto toolButton = [&](const char* name, QStyle::StandardPixmap icon, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setIcon(style->standardIcon(icon, nullptr, this));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        return button;
    };
    back_ = toolButton("backButton", QStyle::SP_ArrowBack, QStringLiteral("Back"));
    forward_ = toolButton("forwardButton", QStyle::SP_ArrowForward, QStringLiteral("Forward"));
    up_ = toolButton("toParentButton", QStyle::SP_FileDialogToParent,
                     QStringLiteral("Parent Directory"));
    newFolder_ = toolButton("newFolderButton", QStyle::SP_FileDialogNewFolder,
                            QStringLiteral("Create New Folder"));
    connect(back_, &QToolButton::clicked, this, [this] { goBack(-1); });
    connect(forward_, &QToolButton::clicked, this, [this] { goBack(1); });
    connect(up_, &QToolButton::clicked, this, &KeloFilePanel::goUp);
    connect(newFolder_, &QToolButton::clicked, this, &KeloFilePanel::newFolder);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    for (QToolButton* button : {back_, forward_, up_, newFolder_}) tools->addWidget(button);
    grid->addWidget(lookInLabel_, 0, 0);
    grid->addWidget(lookIn_, 0, 1);
    grid->addLayout(tools, 0, 2);

    sidebar_ = new QListWidget(this);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click can bring both signals. sidebarChosen() ignores the folder already shown and
    // calls during a wait, so the second does nothing once the first has moved the panel.
    connect(sidebar_, &QListWidget::itemClicked, this, &KeloFilePanel::sidebarChosen);
    connect(sidebar_, &QListWidget::itemActivated, this, &KeloFilePanel::sidebarChosen);

    model_ = new KeloFilePanelList(this);
    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("listView"));
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSortingEnabled(true);
    list_->sortByColumn(KeloFilePanelList::Name, Qt::AscendingOrder);
    // With this off, the spare width goes to the name column, which is set to stretch below.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(KeloFilePanelList::Name, QHeaderView::Stretch);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Backspace, Alt+arrows and Return move to other folders from the list.
    list_->installEventFilter(this);
    connect(list_, &QTreeView::activated, this, &KeloFilePanel::activated);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &KeloFilePanel::selectionChanged);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &KeloFilePanel::updateAcceptButton);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("New Folder"), this, &KeloFilePanel::newFolder);
        QAction* hidden = menu.addAction(QStringLiteral("Show hidden files"));
        hidden->setCheckable(true);
        hidden->setChecked(model_->showsHidden());
        connect(hidden, &QAction::toggled, model_, &KeloFilePanelList::setShowsHidden);
        menu.exec(list_->viewport()->mapToGlobal(at));
    });

    auto* splitter = new QSplitter(this);
    splitter->addWidget(sidebar_);
    splitter->addWidget(list_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({150, 560});
    grid->addWidget(splitter, 1, 0, 1, 3);

    nameLabel_ = new QLabel(QStringLiteral("File &name:"), this);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("fileNameEdit"));
    nameLabel_->setBuddy(name_);
    connect(name_, &QLineEdit::textChanged, this, &KeloFilePanel::updateAcceptButton);
    typeLabel_ = new QLabel(QStringLiteral("Files of type:"), this);
    types_ = new QComboBox(this);
    types_->setObjectName(QStringLiteral("fileTypeCombo"));
    types_->addItems(filters_.isEmpty() ? QStringList(QStringLiteral("All Files (*)")) : filters_);
    typeLabel_->setBuddy(types_);
    connect(types_, &QComboBox::currentIndexChanged, this, &KeloFilePanel::typeChosen);
    buttons_ = new QDialogButtonBox(Qt::Vertical, this);
    buttons_->setObjectName(QStringLiteral("buttonBox"));
    // acceptButton() finds this button again by its standard kind, which must therefore follow the
    // same test of acceptMode_ there. A label from the options changes only its text.
    QPushButton* accept = buttons_->addButton(
        acceptMode_ == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    buttons_->addButton(QDialogButtonBox::Cancel);
    if (!options.acceptLabel.isEmpty()) accept->setText(options.acceptLabel);
    accept->setDefault(true);
    connect(buttons_, &QDialogButtonBox::accepted, this, &KeloFilePanel::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &KeloFilePanel::reject);
    grid->addWidget(nameLabel_, 2, 0);
    grid->addWidget(name_, 2, 1);
    grid->addWidget(typeLabel_, 3, 0);
    grid->addWidget(types_, 3, 1);
    grid->addWidget(buttons_, 2, 2, 2, 1);
    // The note goes on a line of its own under the panel's fields, as it
    // was written (never read as markup).
    if (!options.message.isEmpty()) {
        auto* note = new QLabel(options.message, this);
        note->setObjectName(QStringLiteral("panelMessage"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        grid->addWidget(note, 4, 0, 1, 3);
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);

    // The type box was filled before its signal was connected, so the first filter is applied by
    // hand. The button states come last because they read the list, the name field and the button
    // box made above.
    typeChosen();
    fillSidebar(QString());
    updateHistoryButtons();
    updateAcceptButton();
    // Each side is raised on its own: a hint of 700 by 500 gives 760 by 500.
    resize(sizeHint().expandedTo(QSize(760, 460)));
}

// Works in two rounds: build() passes an empty string to get the fixed places, and start() later
// passes the folder opened, which is appended after them. `add` leaves out a path already listed,
// so starting in the home folder adds no second entry, nor does a documents location that is the
// home folder itself.
void KeloFilePanel::fillSidebar(const QString& folder) {
    const auto add = [&](const QString& title, const QString& path, QStyle::StandardPixmap icon) {
        if (path.isEmpty()) return;
        for (int row = 0; row < sidebar_->count(); ++row)
            if (sidebar_->item(row)->data(kPathRole).toString() == path) return;
        auto* item =
            new QListWidgetItem(style()->standardIcon(icon, nullptr, this), title, sidebar_);
        item->setData(kPathRole, path);
        item->setToolTip(path);
    };
    if (!folder.isEmpty()) {
        // The folder the panel started in.
        add(nameOf(folder), folder, QStyle::SP_DirIcon);
        return;
    }
    add(QStringLiteral("Computer"), QStringLiteral("/"), QStyle::SP_ComputerIcon);
    const QString home = QDir::cleanPath(QDir::homePath());
    add(nameOf(home), home, QStyle::SP_DirHomeIcon);
    if (const QString documents = documentsFolder(); !documents.isEmpty())
        add(QStringLiteral("Documents"), QDir::cleanPath(documents), QStyle::SP_DirIcon);
}

// Unlike start(), this asks the file system directly on the calling thread, without a wait that
// can be given up.
QString KeloFilePanel::ownFolder() {
    const QString documents = documentsFolder();
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString KeloFilePanel::selectedNameFilter() const {
    return types_->currentText();
}

// Texts come back as set, mnemonic marks included: "File &name:" for FileName.
QString KeloFilePanel::labelText(QFileDialog::DialogLabel label) const {
    switch (label) {
        case QFileDialog::LookIn:
            return lookInLabel_->text();
        case QFileDialog::FileName:
            return nameLabel_->text();
        case QFileDialog::FileType:
            return typeLabel_->text();
        case QFileDialog::Accept:
            return acceptButton()->text();
        case QFileDialog::Reject:
            return buttons_->button(QDialogButtonBox::Cancel)->text();
    }
    return {};
}

QPushButton* KeloFilePanel::acceptButton() const {
    return buttons_->button(acceptMode_ == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                   : QDialogButtonBox::Open);
}

QString KeloFilePanel::choose(QWidget* parent, const Options& options) {
    // The parent owns the panel and may take it along while start() or exec() runs, so the pointer
    // is tested after each. An empty result means that nothing was chosen, and deleting a null
    // pointer at the end does no harm.
    QPointer<KeloFilePanel> panel = new KeloFilePanel(parent, options);
    QString chosen;
    if (panel->start(parent, options.start) && panel && panel->exec() == QDialog::Accepted && panel)
        chosen = panel->chosenPath();
    // Nothing of it waits for a thread: it goes at once.
    delete panel.data();
    return chosen;
}

// Tries the given path as a folder, then as a name in its parent, then the documents folder, then
// the home folder; the first that can be listed is shown. With "/a/b.txt" naming no folder, the
// panel opens in "/a" with "b.txt" in the name field. False means only that a wait was canceled or
// the panel is gone; with nothing readable it still opens.
bool KeloFilePanel::start(QWidget* view, const QString& start) {
    QPointer<KeloFilePanel> self(this);
    KeloPathLooks& looks = KeloPathLooks::shared();
    bool canceled = false;
    const auto listed = [](const std::optional<FolderListing>& listing) {
        return listing && listing->isDir && listing->failure.isEmpty();
    };
    QString folder;
    QString name;
    std::optional<FolderListing> listing;
    if (!start.isEmpty()) {
        const QString path = absolute(start);
        // Asks KeloPathLooks directly and not through list(): the panel is not visible yet, and
        // waitEnded() would take that for a closed one and drop the result.
        listing = looks.list(view, path, &canceled);
        if (canceled || !self) return false;
        // A folder that exists but cannot be read fits neither branch: it is not mistaken for a
        // file name, and the loop below finds another folder.
        if (listed(listing)) {
            folder = path;
        } else if (!listing || !listing->isDir) {
            // A file in it, to be or gone.
            folder = parentOf(path);
            name = nameOf(path);
            listing = looks.list(view, folder, &canceled);
            if (canceled || !self) return false;
            // The name is kept even when its parent cannot be listed, so it is still offered in
            // the folder fallen back on.
            if (!listed(listing)) folder.clear();
        }
    }
    // None named, or gone: the user's own folder.
    for (const QString& own : {documentsFolder(), QDir::homePath()}) {
        // Once a folder is found the later candidates are passed over, which also keeps `listing`
        // the one that belongs to it.
        if (!folder.isEmpty() || own.isEmpty()) continue;
        listing = looks.list(view, QDir::cleanPath(own), &canceled);
        if (canceled || !self) return false;
        if (listed(listing)) folder = QDir::cleanPath(own);
    }
    // Whenever `folder` is set, `listing` holds its entries, so it can be dereferenced below. When
    // not even the home folder can be listed, an empty listing keeps that true.
    if (folder.isEmpty()) {
        folder = QDir::cleanPath(QDir::homePath());
        listing = FolderListing{};
    } else if (!start.isEmpty()) {
        // After a fallback this adds nothing: the documents and home folders are in the sidebar
        // already.
        fillSidebar(folder);
    }
    showListing(folder, *listing);
    if (!name.isEmpty()) name_->setText(name);
    updateAcceptButton();
    return true;
}

// Ends a wait begun by setting looking_, in look(), list() or newFolder(). False means the panel
// was rejected or hidden meanwhile, and the caller must drop what it found. It touches members, so
// callers test their QPointer first.
bool KeloFilePanel::waitEnded() {
    looking_ = false;
    // Left while the wait went on: it goes now.
    if (std::exchange(rejectedWhileLooking_, false)) {
        QDialog::reject();
        return false;
    }
    return isVisible();
}

// Empty when the wait was given up, or when the panel was closed or destroyed during it; callers
// need not tell these apart and simply stop. The order in the test after the wait matters:
// waitEnded() must not run on a destroyed panel.
std::optional<KeloPathLooks::Look> KeloFilePanel::look(const QString& path) {
    QPointer<KeloFilePanel> self(this);
    looking_ = true;
    bool canceled = false;
    const std::optional<KeloPathLooks::Look> found =
        KeloPathLooks::shared().look(name_, path, &canceled);
    if (!self || !waitEnded()) return std::nullopt;
    return found;
}

// Works as look() does. A folder that is missing or unreadable is still a result, and goInto()
// turns its isDir and failure into messages.
std::optional<FolderListing> KeloFilePanel::list(const QString& folder) {
    QPointer<KeloFilePanel> self(this);
    looking_ = true;
    bool canceled = false;
    std::optional<FolderListing> found = KeloPathLooks::shared().list(name_, folder, &canceled);
    if (!self || !waitEnded()) return std::nullopt;
    return found;
}

// The way to another folder once the panel is up. It refuses while a wait is under way, so two
// never overlap, and returns true only after the folder has been shown. The panel may be gone on
// return, so callers that go on to use members hold a QPointer.
bool KeloFilePanel::goInto(const QString& folder) {
    if (looking_ || folder.isEmpty()) return false;
    const std::optional<FolderListing> found = list(folder);
    // Given up at the overlay: the panel stays where it was.
    if (!found) return false;
    if (!found->isDir) {
        KeloAlert::warnPlainly(
            this, windowTitle(),
            QStringLiteral(
                "%1\nDirectory not found.\nPlease verify the correct directory name was given.")
                .arg(folder));
        return false;
    }
    if (!found->failure.isEmpty()) {
        KeloAlert::warnPlainly(
            this, windowTitle(),
            QStringLiteral("%1\nThe folder could not be read: %2").arg(folder, found->failure));
        return false;
    }
    showListing(folder, *found);
    return true;
}

void KeloFilePanel::showListing(const QString& folder, const FolderListing& listing) {
    folder_ = folder;
    model_->setFolder(folder, listing.entries);
    // A new folder cuts off what lay ahead: with A, B, C shown and the position on A, going to D
    // leaves A, D with the position on D. goBack() sets the position beforehand, so the folder
    // matches here and the history stays whole. value() gives an empty string for an index outside
    // the list, so the first folder is added too.
    if (shown_.value(shownAt_) != folder) {
        shown_.erase(shown_.begin() + (shownAt_ + 1), shown_.end());
        shown_ << folder;
        shownAt_ = shown_.size() - 1;
    }
    fillLookIn();
    {
        // The place of the folder shown, when it is one.
        const QSignalBlocker quiet(sidebar_);
        sidebar_->clearSelection();
        for (int row = 0; row < sidebar_->count(); ++row)
            if (sidebar_->item(row)->data(kPathRole).toString() == folder)
                sidebar_->setCurrentRow(row);
    }
    list_->scrollToTop();
    updateHistoryButtons();
    updateAcceptButton();
}

void KeloFilePanel::fillLookIn() {
    const QSignalBlocker quiet(lookIn_);
    lookIn_->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon, nullptr, this);
    // For "/a/b" the box gets "/a/b", "/a" and "/". The parent of "/" is "/" again, so without the
    // break the loop would not end. The folder shown comes first, which is why index 0 is made
    // current.
    for (QString path = folder_; !path.isEmpty();) {
        lookIn_->addItem(icon, path, path);
        lookIn_->setItemData(lookIn_->count() - 1, path, kPathRole);
        if (path == QLatin1String("/")) break;
        path = parentOf(path);
    }
    lookIn_->setCurrentIndex(0);
}

void KeloFilePanel::sidebarChosen(QListWidgetItem* item) {
    if (!item || looking_) return;
    const QString folder = item->data(kPathRole).toString();
    if (folder == folder_) return;
    QPointer<KeloFilePanel> self(this);
    // A place not gone into leaves the sidebar on the folder shown.
    if (!goInto(folder) && self) {
        const QSignalBlocker quiet(sidebar_);
        sidebar_->clearSelection();
    }
}

void KeloFilePanel::typeChosen() {
    model_->setNamePatterns(KeloFilePanelList::patternsOf(types_->currentText()));
}

void KeloFilePanel::goUp() {
    // Being at the root ends it here; a wait under way is turned away by goInto().
    if (folder_.isEmpty() || folder_ == QLatin1String("/")) return;
    goInto(parentOf(folder_));
}

void KeloFilePanel::goBack(int step) {
    const qsizetype to = shownAt_ + step;
    if (looking_ || to < 0 || to >= shown_.size()) return;
    // Moved to before the listing: the folder is not added to the list of
    // those shown once more.
    const qsizetype from = shownAt_;
    shownAt_ = to;
    QPointer<KeloFilePanel> self(this);
    // A failed move puts the position back; otherwise the buttons would be wrong and the next new
    // folder would cut the history at the wrong entry. The string passed lives in shown_ itself,
    // which showListing() leaves untouched because the entry at shownAt_ already matches.
    if (!goInto(shown_.at(to)) && self) shownAt_ = from;
    if (self) updateHistoryButtons();
}

void KeloFilePanel::updateHistoryButtons() {
    back_->setEnabled(shownAt_ > 0);
    forward_->setEnabled(shownAt_ + 1 < shown_.size());
    up_->setEnabled(!folder_.isEmpty() && folder_ != QLatin1String("/"));
}

QString KeloFilePanel::typedPath() const {
    QString text = name_->text();
    if (text.trimmed().isEmpty()) return {};
    // Only "~" itself is cut off: with the home folder "/home/u", "~/x" becomes "/home/u" + "/x".
    // A text such as "~x" stays an ordinary name in the folder shown.
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    // Relative names count from the folder shown, not from the working folder: "../x" typed in
    // "/a/b" gives "/a/x". Blanks around a name are kept as part of it; only a text of nothing but
    // blanks counts as empty.
    return QDir::cleanPath(QDir::isAbsolutePath(text) ? text : folder_ + QLatin1Char('/') + text);
}

// The list allows a single selection, so at most one row comes up. Empty stands for no selection
// as well as for a file.
QString KeloFilePanel::selectedFolder() const {
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        // What the listing found: no look.
        if (const FolderEntry* entry = model_->entryAt(index.row()); entry && entry->isDir)
            return model_->pathAt(index.row());
    return {};
}

void KeloFilePanel::selectionChanged() {
    // Folders are left out, so selecting one keeps the name in the field, which matters when
    // saving: the operator can look around without losing it.
    QStringList names;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        if (const FolderEntry* entry = model_->entryAt(index.row()); entry && !entry->isDir)
            names << entry->name;
    // A name being typed is not replaced by a click in the list.
    if (names.size() == 1 && !name_->hasFocus() && name_->isVisible())
        name_->setText(names.front());
    updateAcceptButton();
}

void KeloFilePanel::updateAcceptButton() {
    QPushButton* button = acceptButton();
    if (!button) return;
    const bool chosenInList = list_->selectionModel() && list_->selectionModel()->hasSelection();
    // A selection is enough without a name, because accept() then goes into the selected folder.
    button->setEnabled(!name_->text().trimmed().isEmpty() || chosenInList);
}

void KeloFilePanel::activated(const QModelIndex& index) {
    const FolderEntry* entry = model_->entryAt(index.row());
    if (!entry || looking_) return;
    const QString path = model_->pathAt(index.row());
    if (entry->isDir) {
        goInto(path);
        return;
    }
    // `entry` points into the model and is not used past the wait that look() starts.
    const QString name = entry->name;
    name_->setText(name);
    // The listing may be out of date by now, so the file is looked at again before it is accepted.
    const std::optional<KeloPathLooks::Look> found = look(path);
    if (found) acceptLooked(path, *found);
}

bool KeloFilePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries the keypad bit; with that dropped it passes the test for no
        // modifiers below.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) {
            goUp();
            return true;
        }
        if (key->key() == Qt::Key_Back ||
            (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier)) {
            goBack(-1);
            return true;
        }
        if (key->key() == Qt::Key_Forward ||
            (key->key() == Qt::Key_Right && modifiers == Qt::AltModifier)) {
            goBack(1);
            return true;
        }
        if (key->key() == Qt::Key_Up && modifiers == Qt::AltModifier) {
            goUp();
            return true;
        }
        // A current row that is not selected does not count: Return then acts on the typed name,
        // as the accept button would.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            modifiers == Qt::NoModifier) {
            // Taken here: the list would hand the key on to the panel's
            // default button too.
            if (list_->currentIndex().isValid() &&
                list_->selectionModel()->isSelected(list_->currentIndex()))
                activated(list_->currentIndex());
            else
                accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void KeloFilePanel::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // While the field has the focus, selectionChanged() leaves its text alone; moving to the list
    // lets a click there fill it in.
    name_->setFocus();
}

void KeloFilePanel::newFolder() {
    if (looking_) return;
    bool named = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("New Folder"),
                              QStringLiteral("Name of the new folder:"), QLineEdit::Normal,
                              QStringLiteral("New Folder"), &named)
            .trimmed();
    if (!named || name.isEmpty()) return;
    // An absolute path is taken as it stands; anything else goes under the folder shown, so "sub"
    // in "/a" means "/a/sub".
    const QString folder =
        QDir::cleanPath(QDir::isAbsolutePath(name) ? name : folder_ + QLatin1Char('/') + name);
    const std::optional<KeloPathLooks::Look> found = look(folder);
    if (!found) return;
    if (found->exists) {
        KeloAlert::warnPlainly(this, windowTitle(),
                               QStringLiteral("\"%1\" already exists.").arg(name));
        return;
    }
    QPointer<KeloFilePanel> self(this);
    // makeFolder() has no wrapper like look(), so the wait is marked here. waitEnded() has to
    // clear the mark before goInto() is called, which would otherwise refuse the new folder.
    looking_ = true;
    QString why;
    bool canceled = false;
    const bool made = KeloPathLooks::shared().makeFolder(name_, folder, &why, &canceled);
    if (!self || !waitEnded()) return;
    if (made) {
        goInto(folder);
    } else if (canceled) {
        KeloAlert::warnPlainly(
            this, windowTitle(),
            QStringLiteral("The folder \"%1\" may not have been made: the folder "
                           "it goes in did not answer, and the wait was given up.")
                .arg(name));
    } else {
        KeloAlert::warnPlainly(this, windowTitle(),
                               QStringLiteral("The folder \"%1\" was not made: %2").arg(name, why));
    }
}

// Stands in for QDialog::accept(), so the button and Return first have the path looked at. The
// dialog closes only through the base class calls in acceptLooked().
void KeloFilePanel::accept() {
    if (looking_) return;
    const QString path = typedPath();
    if (path.isEmpty()) {
        // Nothing named: a folder chosen in the list is gone into.
        if (const QString folder = selectedFolder(); !folder.isEmpty()) goInto(folder);
        return;
    }
    const std::optional<KeloPathLooks::Look> found = look(path);
    if (found) acceptLooked(path, *found);
}

// Takes its arguments by value because saving may change both: the path gains an ending and is
// then looked at again.
void KeloFilePanel::acceptLooked(QString path, KeloPathLooks::Look found) {
    QPointer<KeloFilePanel> self(this);
    if (found.isDir) {
        // A relative name left in the field would be joined to the new folder next time: "sub"
        // typed in "/a" would then mean "/a/sub/sub".
        if (goInto(path) && self) name_->clear();
        return;
    }
    if (acceptMode_ == QFileDialog::AcceptOpen) {
        if (!found.exists) {
            KeloAlert::warnPlainly(
                this, windowTitle(),
                QStringLiteral(
                    "%1\nFile not found.\nPlease verify the correct file name was given.")
                    .arg(nameOf(path)));
            return;
        }
        // Set before the base class call, so the path can already be read by whatever its accepted
        // signal reaches.
        chosen_ = path;
        QDialog::accept();
        return;
    }
    const QString typed = path;
    // The ending comes from the first filter given, whichever type the box shows.
    path = withType(path, filters_.value(0));
    // The first look was at another path. Without a second, "report" turned into "report.png"
    // would replace an existing "report.png" unasked, or be taken for a file where a folder has
    // that name.
    if (path != typed) {
        const std::optional<KeloPathLooks::Look> named = look(path);
        if (!named) return;
        found = *named;
        if (found.isDir) {
            if (goInto(path) && self) name_->clear();
            return;
        }
    }
    // Any answer but Yes returns to the panel with the name still in the field, and No is the
    // default button.
    if (found.exists &&
        KeloAlert::warnPlainly(
            this, windowTitle(),
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(nameOf(path)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    chosen_ = path;
    QDialog::accept();
}

void KeloFilePanel::reject() {
    // The wait under way is given up first, at its overlay.
    if (looking_) {
        // Only noted here, so that the panel is not closed under the running wait. waitEnded()
        // carries it out when the wait returns, and its false stops the caller.
        rejectedWhileLooking_ = true;
        return;
    }
    QDialog::reject();
}

QString KeloFilePanel::withType(const QString& path, const QString& filter) {
    const QStringList extensions = extensionsOf(filter);
    if (extensions.isEmpty()) return path;
    const QString name = nameOf(path);
    // With "Images (*.png *.jpg)", "a.jpg" stays as it is and "a" becomes "a.png", the first
    // extension being the one added. The size test asks for at least one character before the dot:
    // ".png" has 4, not more than 3 + 1, so it counts as a bare name and becomes ".png.png".
    for (const QString& extension : extensions)
        if (name.size() > extension.size() + 1 && name.endsWith(QLatin1Char('.') + extension))
            return path;
    return path + QLatin1Char('.') + extensions.front();
}
