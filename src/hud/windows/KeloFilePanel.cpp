#include "hud/windows/KeloFilePanel.h"

#include "hud/windows/KeloAlert.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <utility>

namespace {

// The extensions a name filter stands for: "Images (*.png *.jpg)" gives
// png and jpg; patterns that are no plain extension ("*", "data*") none.
QStringList extensionsOf(const QString& filter) {
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = inParentheses.match(filter);
    const QString patterns = match.hasMatch() ? match.captured(1) : filter;
    QStringList extensions;
    for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString extension = pattern.startsWith(QLatin1String("*.")) ? pattern.mid(2) : QString();
        if (!extension.isEmpty() && !extension.contains(QRegularExpression(QStringLiteral("[*?\\[\\]]"))))
            extensions << extension;
    }
    return extensions;
}

// The role of the folder's URL in the items of Qt's "Look in" box.
constexpr int kLookInUrlRole = Qt::UserRole + 1;

}  // namespace

KeloFilePanel::KeloFilePanel(QWidget* parent, const Options& options)
    // Made in the user's own folder: the start is looked at before the
    // panel goes there.
    : QFileDialog(parent, options.title, ownFolder()) {
    if (!options.objectName.isEmpty()) setObjectName(options.objectName);
    // The desktop's own panel would read the name by its own rules.
    setOption(QFileDialog::DontUseNativeDialog);
    // Qt renames, deletes and makes folders on this thread.
    setOption(QFileDialog::ReadOnly);
    setAcceptMode(options.save ? AcceptSave : AcceptOpen);
    setFileMode(options.save ? AnyFile : ExistingFile);
    if (!options.filters.isEmpty()) setNameFilters(options.filters);
    if (!options.acceptLabel.isEmpty()) setLabelText(Accept, options.acceptLabel);
    // The folders of earlier panels, which Qt's "Look in" box would look at
    // when it opens, and which may lie on a share gone since.
    setHistory({});
    // The note goes on a line of its own under the panel's fields: as the
    // label of one of them it widened the label column until the folder,
    // name and "Files of type" fields were cut short.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()); grid && !options.message.isEmpty()) {
        auto* note = new QLabel(options.message, this);
        note->setObjectName(QStringLiteral("panelMessage"));
        note->setWordWrap(true);
        grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    }
    takeOverLooks();
}

void KeloFilePanel::takeOverLooks() {
    QLineEdit* field = nameField();
    // Qt's completer and its completion of the typed name look at the name
    // at every key, its button's state too.
    field->setCompleter(nullptr);
    disconnect(field, SIGNAL(textChanged(QString)), this, SLOT(_q_autoCompleteFileName(QString)));
    disconnect(field, SIGNAL(textChanged(QString)), this, SLOT(_q_updateOkButton()));
    connect(field, &QLineEdit::textChanged, this, [this] { updateAcceptButton(); });

    for (const char* name : {"listView", "treeView"}) {
        auto* view = findChild<QAbstractItemView*>(QLatin1String(name));
        if (!view) continue;
        disconnect(view, SIGNAL(activated(QModelIndex)), this,
                   SLOT(_q_enterDirectory(QModelIndex)));
        connect(view, &QAbstractItemView::activated, this,
                [this](const QModelIndex& index) { activated(index); });
        // Backspace and Alt+Left move to other folders from the list.
        view->installEventFilter(this);
        if (QItemSelectionModel* selections = view->selectionModel()) {
            disconnect(selections, SIGNAL(selectionChanged(QItemSelection, QItemSelection)), this,
                       SLOT(_q_selectionChanged()));
            disconnect(selections, SIGNAL(currentChanged(QModelIndex, QModelIndex)), this,
                       SLOT(_q_currentChanged(QModelIndex)));
        }
    }
    // The two views share one selection.
    if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
        list && list->selectionModel()) {
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { selectionChanged(); });
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this] { updateAcceptButton(); });
    }

    if (auto* lookIn = findChild<QComboBox*>(QStringLiteral("lookInCombo"))) {
        disconnect(lookIn, nullptr, this, SLOT(_q_goToDirectory(QString)));
        connect(lookIn, &QComboBox::activated, this, [this, lookIn](int index) {
            // A folder not gone into leaves the box on the folder shown.
            if (!goInto(lookIn->itemData(index, kLookInUrlRole).toUrl().toLocalFile()))
                lookIn->setCurrentIndex(0);
        });
    }
    if (QObject* sidebar = findChild<QObject*>(QStringLiteral("sidebar"))) {
        disconnect(sidebar, SIGNAL(goToUrl(QUrl)), this, SLOT(_q_goToUrl(QUrl)));
        connect(sidebar, SIGNAL(goToUrl(QUrl)), this, SLOT(goToSidebarUrl(QUrl)));
    }

    const struct {
        const char* button;
        const char* qtSlot;
        void (KeloFilePanel::*step)();
    } buttons[] = {
        {"toParentButton", SLOT(_q_navigateToParent()), &KeloFilePanel::goUp},
        {"newFolderButton", SLOT(_q_createDirectory()), &KeloFilePanel::newFolder},
    };
    for (const auto& b : buttons) {
        auto* button = findChild<QAbstractButton*>(QLatin1String(b.button));
        if (!button) continue;
        disconnect(button, nullptr, this, b.qtSlot);
        connect(button, &QAbstractButton::clicked, this, b.step);
    }
    if (auto* back = findChild<QAbstractButton*>(QStringLiteral("backButton"))) {
        disconnect(back, nullptr, this, SLOT(_q_navigateBackward()));
        connect(back, &QAbstractButton::clicked, this, [this] { goBack(-1); });
    }
    if (auto* forward = findChild<QAbstractButton*>(QStringLiteral("forwardButton"))) {
        disconnect(forward, nullptr, this, SLOT(_q_navigateForward()));
        connect(forward, &QAbstractButton::clicked, this, [this] { goBack(1); });
    }
    // The list's menu offers New Folder too.
    for (QAction* action : findChildren<QAction*>()) {
        if (disconnect(action, nullptr, this, SLOT(_q_createDirectory())))
            connect(action, &QAction::triggered, this, &KeloFilePanel::newFolder);
    }
    if (auto* model = findChild<QFileSystemModel*>()) {
        // Qt's watch of the folders listed looks at a folder on this thread
        // each time it is listed, and again when it changes: the list is read
        // when the panel goes to a folder, and not followed after.
        model->setOption(QFileSystemModel::DontWatchForChanges);
        connect(model, &QFileSystemModel::rootPathChanged, this, &KeloFilePanel::pathShown);
    }
}

QString KeloFilePanel::ownFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QLineEdit* KeloFilePanel::nameField() const {
    return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

QString KeloFilePanel::choose(QWidget* parent, const Options& options) {
    QPointer<KeloFilePanel> panel = new KeloFilePanel(parent, options);
    QString chosen;
    if (panel->start(parent, options.start) && panel && panel->exec() == QDialog::Accepted && panel)
        chosen = panel->chosenPath();
    if (panel) dispose(panel);
    return chosen;
}

bool KeloFilePanel::start(QWidget* view, const QString& start) {
    if (start.isEmpty()) return true;
    const QString path = QDir::cleanPath(QFileInfo(start).absoluteFilePath());
    bool canceled = false;
    const std::optional<KeloPathLooks::Look> found =
        KeloPathLooks::shared().look(view, path, &canceled);
    if (canceled) return false;
    QString folder = path;
    QString name;
    if (!found || !found->isDir) {
        const QFileInfo file(path);
        folder = file.absolutePath();
        name = file.fileName();
        if (!found || !found->exists) {
            const std::optional<KeloPathLooks::Look> in =
                KeloPathLooks::shared().look(view, folder, &canceled);
            if (canceled) return false;
            // Gone: the panel stays in the user's own folder.
            if (!in || !in->isDir) folder.clear();
        }
    }
    if (!folder.isEmpty()) showFolder(folder);
    if (!name.isEmpty()) nameField()->setText(name);
    updateAcceptButton();
    return true;
}

std::optional<KeloPathLooks::Look> KeloFilePanel::look(const QString& path) {
    looking_ = true;
    bool canceled = false;
    const std::optional<KeloPathLooks::Look> found =
        KeloPathLooks::shared().look(nameField(), path, &canceled);
    looking_ = false;
    // Left while the look waited: it ends now.
    if (std::exchange(rejectedWhileLooking_, false)) {
        QFileDialog::reject();
        return std::nullopt;
    }
    if (!isVisible()) return std::nullopt;
    return found;
}

void KeloFilePanel::showFolder(const QString& folder) {
    // Qt looks at it once more on this thread, just after the look found it
    // there; its list then reads it on a thread of its own.
    QFileDialog::setDirectory(folder);
    // Qt offers New Folder only where its model may write.
    if (auto* button = findChild<QAbstractButton*>(QStringLiteral("newFolderButton")))
        button->setEnabled(true);
}

bool KeloFilePanel::goInto(const QString& folder) {
    if (looking_) return false;
    if (folder.isEmpty()) {
        // The list of the computer's drives.
        showFolder(folder);
        return true;
    }
    const std::optional<KeloPathLooks::Look> found = look(folder);
    if (!found) return false;
    if (!found->isDir) {
        KeloAlert::warnPlainly(
            this, windowTitle(),
            QStringLiteral(
                "%1\nDirectory not found.\nPlease verify the correct directory name was given.")
                .arg(folder));
        return false;
    }
    showFolder(folder);
    return true;
}

void KeloFilePanel::goToSidebarUrl(const QUrl& url) {
    goInto(url.toLocalFile());
}

void KeloFilePanel::goUp() {
    const QString folder = directory().absolutePath();
    goInto(folder == QLatin1String("/") ? QString() : QFileInfo(folder).absolutePath());
}

void KeloFilePanel::goBack(int step) {
    const qsizetype to = shownAt_ + step;
    if (looking_ || to < 0 || to >= shown_.size()) return;
    goingBack_ = true;
    const bool went = goInto(shown_.at(to));
    goingBack_ = false;
    if (went) shownAt_ = to;
    pathShown(QString());
}

void KeloFilePanel::pathShown(const QString& folder) {
    if (!folder.isNull() && !goingBack_ && shown_.value(shownAt_) != folder) {
        shown_.erase(shown_.begin() + (shownAt_ + 1), shown_.end());
        shown_ << folder;
        shownAt_ = shown_.size() - 1;
    }
    if (auto* back = findChild<QAbstractButton*>(QStringLiteral("backButton")))
        back->setEnabled(shownAt_ > 0);
    if (auto* forward = findChild<QAbstractButton*>(QStringLiteral("forwardButton")))
        forward->setEnabled(shownAt_ + 1 < shown_.size());
}

QString KeloFilePanel::typedPath() const {
    QString text = nameField()->text();
    if (text.trimmed().isEmpty()) return {};
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    return QDir::cleanPath(QDir(directory().absolutePath()).absoluteFilePath(text));
}

QString KeloFilePanel::selectedFolder() const {
    const auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    const auto* model = findChild<QFileSystemModel*>();
    if (!list || !model || !list->selectionModel()) return {};
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        // What the list's own thread found: the model's answer, not a look.
        if (model->fileInfo(index).isDir()) return model->filePath(index);
    return {};
}

void KeloFilePanel::selectionChanged() {
    const auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    const auto* model = findChild<QFileSystemModel*>();
    QLineEdit* field = nameField();
    if (list && model && list->selectionModel()) {
        QStringList names;
        for (const QModelIndex& index : list->selectionModel()->selectedRows())
            if (!model->fileInfo(index).isDir()) names << model->fileName(index);
        // A name being typed is not replaced by a click in the list.
        if (names.size() == 1 && !field->hasFocus() && field->isVisible())
            field->setText(names.front());
    }
    updateAcceptButton();
}

void KeloFilePanel::updateAcceptButton() {
    auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* button = box ? box->button(acceptMode() == AcceptOpen ? QDialogButtonBox::Open
                                                                       : QDialogButtonBox::Save)
                              : nullptr;
    if (!button) return;
    const auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    const bool chosenInList =
        list && list->selectionModel() && list->selectionModel()->hasSelection();
    button->setEnabled(!nameField()->text().trimmed().isEmpty() || chosenInList);
}

void KeloFilePanel::activated(const QModelIndex& index) {
    const auto* model = qobject_cast<const QFileSystemModel*>(index.model());
    if (!model || looking_) return;
    const QString path = model->filePath(index);
    const std::optional<KeloPathLooks::Look> found = look(path);
    if (!found) return;
    if (found->isDir) {
        showFolder(path);
        return;
    }
    nameField()->setText(model->fileName(index));
    acceptLooked(path, *found);
}

bool KeloFilePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
            goUp();
            return true;
        }
        if (key->key() == Qt::Key_Back ||
            (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier)) {
            goBack(-1);
            return true;
        }
    }
    return QFileDialog::eventFilter(watched, event);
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
    const QString folder = QDir::cleanPath(QDir(directory().absolutePath()).absoluteFilePath(name));
    const std::optional<KeloPathLooks::Look> found = look(folder);
    if (!found) return;
    if (found->exists) {
        KeloAlert::warnPlainly(this, windowTitle(),
                             QStringLiteral("\"%1\" already exists.").arg(name));
        return;
    }
    looking_ = true;
    QString why;
    bool canceled = false;
    const bool made = KeloPathLooks::shared().makeFolder(nameField(), folder, &why, &canceled);
    looking_ = false;
    if (std::exchange(rejectedWhileLooking_, false)) {
        QFileDialog::reject();
        return;
    }
    if (made) {
        showFolder(folder);
    } else if (!canceled) {
        KeloAlert::warnPlainly(this, windowTitle(),
                             QStringLiteral("The folder \"%1\" was not made: %2").arg(name, why));
    }
}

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

void KeloFilePanel::acceptLooked(QString path, KeloPathLooks::Look found) {
    if (found.isDir) {
        showFolder(path);
        nameField()->clear();
        return;
    }
    if (acceptMode() == AcceptOpen) {
        if (!found.exists) {
            KeloAlert::warnPlainly(
                this, windowTitle(),
                QStringLiteral(
                    "%1\nFile not found.\nPlease verify the correct file name was given.")
                    .arg(QFileInfo(path).fileName()));
            return;
        }
        chosen_ = path;
        QDialog::accept();
        return;
    }
    const QString typed = path;
    path = withType(path, nameFilters().value(0));
    if (path != typed) {
        const std::optional<KeloPathLooks::Look> named = look(path);
        if (!named) return;
        found = *named;
        if (found.isDir) {
            showFolder(path);
            nameField()->clear();
            return;
        }
    }
    if (found.exists && !testOption(DontConfirmOverwrite) &&
        KeloAlert::warnPlainly(this, windowTitle(),
                             QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                 .arg(QFileInfo(path).fileName()),
                             QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
        return;
    chosen_ = path;
    QDialog::accept();
}

void KeloFilePanel::reject() {
    // The look under way is given up first, at its overlay.
    if (looking_) {
        rejectedWhileLooking_ = true;
        return;
    }
    QFileDialog::reject();
}

QString KeloFilePanel::withType(const QString& path, const QString& filter) {
    const QStringList extensions = extensionsOf(filter);
    if (extensions.isEmpty()) return path;
    const QString name = QFileInfo(path).fileName();
    for (const QString& extension : extensions)
        if (name.size() > extension.size() + 1 && name.endsWith(QLatin1Char('.') + extension))
            return path;
    return path + QLatin1Char('.') + extensions.front();
}

void KeloFilePanel::dispose(KeloFilePanel* panel) {
    panel->hide();
    // Its caller's window may go first, and take it along.
    panel->setParent(nullptr);
    auto* model = panel->findChild<QFileSystemModel*>();
    // A folder of its own that the list has not read: once the list's thread
    // has read it, it has left what was asked of it before.
    auto marker = std::make_shared<QTemporaryDir>();
    if (!model || !marker->isValid()) {
        // Never deleted rather than waited for.
        return;
    }
    const QString folder = QDir::cleanPath(marker->path());
    connect(model, &QFileSystemModel::directoryLoaded, panel,
            [panel, marker, folder](const QString& loaded) {
                if (QDir::cleanPath(loaded) == folder) panel->deleteLater();
            });
    model->fetchMore(model->index(folder));
}
