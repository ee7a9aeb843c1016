#pragma once

#include "hud/windows/KeloPathLooks.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QLineEdit;
class QModelIndex;
class QUrl;
class QWidget;

// The program's file panel: every open and save panel is one of these.
//
// A save names one file of one type, the type being the panel's first name
// filter ("Pixel maps (*.pmap)"): a name that does not end in one of that
// filter's extensions gets the first one. Qt adds its default suffix only to
// a name without any, so "004.Plain" or "WallSvg.v2" were written without
// the extension the program and its servers look for. A typed name is taken
// as typed: Qt's own panel reads double quotes as a list of names, and
// `Show "A"` was saved as "A". Qt's own panel is used on every desktop, so
// that these rules hold everywhere.
//
// The folder shown and the path typed or chosen may lie on a server's share
// that stops answering. Every look at them (is it a folder, is it there, is
// a save replacing a file) goes through KeloPathLooks, never on the main
// thread: Qt's panel looked at the typed text at every key (its completer,
// the name field's completion and its button's state), and again at Return
// and at each move to another folder, and held the window for as long as
// the share hung. Those of Qt's steps are replaced here; the folder a look
// found is then handed to Qt's list, which gathers it on its own thread.
// Qt's own file operations (rename, delete) are off; New Folder asks for a
// name and makes the folder through KeloPathLooks. Main thread only.
class KeloFilePanel : public QFileDialog {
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
    // is looked at first, its overlay over `parent`; a start that is gone
    // opens the panel in ownFolder(), a look given up opens none.
    static QString choose(QWidget* parent, const Options& options);

    // `path` as a save of `filter`'s type names it: unchanged when its name
    // ends in one of the filter's extensions, else with the first added.
    static QString withType(const QString& path, const QString& filter);

    // The user's documents folder, else the home folder.
    static QString ownFolder();

    // The path chosen once the panel was accepted.
    QString chosenPath() const { return chosen_; }

    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void goToSidebarUrl(const QUrl& url);

private:
    KeloFilePanel(QWidget* parent, const Options& options);

    // Disconnects Qt's steps that look at paths on this thread and puts the
    // panel's own in their place.
    void takeOverLooks();
    // Goes to the start folder and offers the start's name; false when the
    // operator gave up the look.
    bool start(QWidget* view, const QString& start);
    // One look at `path` with the name field pointed at; nothing when it
    // was given up, or the panel was closed meanwhile.
    std::optional<KeloPathLooks::Look> look(const QString& path);
    // Takes `path` as the panel's answer, a look having found `found` there.
    void acceptLooked(QString path, KeloPathLooks::Look found);
    // Shows `folder` once a look found it one; false when it was not.
    bool goInto(const QString& folder);
    // Hands a folder a look found to Qt's list.
    void showFolder(const QString& folder);
    // A folder chosen in the list, else empty.
    QString selectedFolder() const;
    void activated(const QModelIndex& index);
    // The path the name field names, from the folder shown (no look).
    QString typedPath() const;
    QLineEdit* nameField() const;
    void selectionChanged();
    void updateAcceptButton();
    void goUp();
    // Back (-1) or Forward (+1) through the folders shown.
    void goBack(int step);
    void pathShown(const QString& folder);
    void newFolder();
    // Deletes the panel once Qt's list gatherer has left whatever it was
    // reading: its end waits for that thread, which a share that stopped
    // answering holds.
    static void dispose(KeloFilePanel* panel);

    QString chosen_;
    bool looking_ = false;
    bool rejectedWhileLooking_ = false;
    // The folders shown, for Back and Forward.
    QStringList shown_;
    qsizetype shownAt_ = -1;
    bool goingBack_ = false;
};
