#pragma once

#include "hud/windows/KeloPathLooks.h"

#include <QDialog>
#include <QDir>
// Its enums only (the accept mode, the label names), which the panel's
// callers and tests name as they named them on Qt's panel.
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <optional>

class KeloFilePanelList;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QModelIndex;
class QPushButton;
class QToolButton;
class QTreeView;
class QWidget;

// The program's file panel: every open and save panel is one of these.
//
// A save names one file of one type, the type being the panel's first name
// filter ("Pixel maps (*.pmap)"): a name that does not end in one of that
// filter's extensions gets the first one. Qt adds its default suffix only to
// a name without any, so "004.Plain" or "WallSvg.v2" were written without
// the extension the program and its servers look for. A typed name is taken
// as typed: Qt's own panel reads double quotes as a list of names, and
// `Show "A"` was saved as "A".
//
// The folder shown and the path typed or chosen may lie on a server's share
// that stops answering, and any look at such a path on the main thread holds
// the window for as long as the share hangs. So the panel is not Qt's file
// dialog, whose every part looked (its making went to the last folder Qt
// kept from an earlier panel and watched it, its model, its sidebar and its
// completer looked again at each step), and it hands no path to any of Qt's
// file classes: its list is a plain model filled from a listing read
// through KeloPathLooks, off the main thread, and so is every other look
// (is it a folder, is it there, is a save replacing a file) and New Folder.
// Each way into a folder (the start, a typed path, the sidebar, the folder
// box, a double click, Up, Back and Forward, New Folder) waits for its
// listing with the "taking a long time" overlay and its Cancel, which
// leaves the panel where it was. It keeps no folder of its own between
// panels. Main thread only.
class KeloFilePanel : public QDialog {
    Q_OBJECT
public:
    // Named at the call (`{.save = true, .title = ...}`); what is left out
    // stays empty.
    struct Options {
        bool save = false;
        QString title{};
        // The folder it starts in, or a file in it: a save offers that
        // file's name, an open names it in its field.
        QString start{};
        QStringList filters{};
        // A note on a line of its own under the panel's fields.
        QString message{};
        // The accept button's title, when not the panel's own ("Export").
        QString acceptLabel{};
        QString objectName{};
    };

    // Runs a panel modally: the chosen path, empty when cancelled. The start
    // is listed first, its overlay over `parent`; a start that is gone
    // opens the panel in ownFolder(), a listing given up opens none.
    static QString choose(QWidget* parent, const Options& options);

    // `path` as a save of `filter`'s type names it: unchanged when its name
    // ends in one of the filter's extensions, else with the first added.
    static QString withType(const QString& path, const QString& filter);

    // The user's documents folder, else the home folder. Looks at the
    // documents folder: not for the main thread where it may lie on a share.
    static QString ownFolder();

    // The path chosen once the panel was accepted.
    QString chosenPath() const { return chosen_; }

    // The folder shown (as listed: nothing looked at).
    QString folder() const { return folder_; }
    QDir directory() const { return QDir(folder_); }
    QFileDialog::AcceptMode acceptMode() const { return acceptMode_; }
    QStringList nameFilters() const { return filters_; }
    QString selectedNameFilter() const;
    QString labelText(QFileDialog::DialogLabel label) const;
    // Whether a look, a listing or New Folder is waited for.
    bool isLooking() const { return looking_; }

    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    KeloFilePanel(QWidget* parent, const Options& options);

    void build(const Options& options);
    // Goes to the start folder and offers the start's name; false when the
    // operator gave up the listing.
    bool start(QWidget* view, const QString& start);
    // One look at `path` with the name field pointed at; nothing when it
    // was given up, or the panel was closed meanwhile.
    std::optional<KeloPathLooks::Look> look(const QString& path);
    // One listing of `folder`, the same way.
    std::optional<FolderListing> list(const QString& folder);
    // Ends a wait: false when the panel is to go (it was left meanwhile).
    bool waitEnded();
    // Takes `path` as the panel's answer, a look having found `found` there.
    void acceptLooked(QString path, KeloPathLooks::Look found);
    // Lists `folder` and shows it; false when it was not shown (given up,
    // or no folder: said).
    bool goInto(const QString& folder);
    // Shows what a listing found in `folder`.
    void showListing(const QString& folder, const FolderListing& listing);
    // The folder or file chosen in the list, else empty.
    QString selectedFolder() const;
    void activated(const QModelIndex& index);
    // The path the name field names, from the folder shown (no look).
    QString typedPath() const;
    void selectionChanged();
    void updateAcceptButton();
    void goUp();
    // Back (-1) or Forward (+1) through the folders shown.
    void goBack(int step);
    void updateHistoryButtons();
    void fillLookIn();
    // The places (none given), or the folder the panel started in.
    void fillSidebar(const QString& folder);
    void sidebarChosen(QListWidgetItem* item);
    void typeChosen();
    void newFolder();
    QPushButton* acceptButton() const;

    QFileDialog::AcceptMode acceptMode_ = QFileDialog::AcceptOpen;
    QStringList filters_;
    QString folder_;
    QString chosen_;
    bool looking_ = false;
    bool rejectedWhileLooking_ = false;
    // The folders shown, for Back and Forward.
    QStringList shown_;
    qsizetype shownAt_ = -1;

    KeloFilePanelList* model_ = nullptr;
    QTreeView* list_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QComboBox* lookIn_ = nullptr;
    QComboBox* types_ = nullptr;
    QLineEdit* name_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QLabel* lookInLabel_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* typeLabel_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* newFolder_ = nullptr;
};
