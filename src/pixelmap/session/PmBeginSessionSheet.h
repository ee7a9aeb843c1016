#pragma once

#include "pixelmap/session/PmLiveSession.h"

#include <QDialog>

class PmSessionHost;
class QComboBox;
class QLabel;
class QPushButton;

// The begin-session sheet on the main window: the candidate server, its
// file index and pixel-mapping folder with the files that carry the index
// (the pop-up switches the server to another file), Create New, Rescan,
// Reveal and Begin; and the current-file pane, which says what must happen
// to the open document first (save, discard, Save As, or copy it to the
// server's folder). It shows what the session's begin steps found
// (PmLiveSession::beginSheet()); every button but Begin and Cancel ends with
// the folder looked at again. Main thread only.
class PmBeginSessionSheet : public QDialog {
public:
    enum Button {
        kCancel, kBegin, kCreateNew, kRescan, kReveal,
        kCurrentReveal, kCurrentDiscard, kCurrentSave, kCurrentSaveAs, kCurrentCopy
    };

    PmBeginSessionSheet(PmSessionHost& editor, PmLiveSession& session, QWidget* parent);

    // Shows the session's sheet state.
    void update();
    void onButton(Button which);
    // The sheet pop-up's choice switches the server's file.
    void onFileChosen(int item);

    QPushButton* button(Button which) const { return buttons_[which]; }
    QComboBox* filePopUp() const { return popUp_; }
    // The view the file manager's overlays show over.
    QWidget* contentView() const { return content_; }

    // Escape and the window's close button are the sheet's Cancel.
    void reject() override;

private:
    QPushButton* addButton(Button which, const QString& title, const char* name);
    void reveal(const QStringList& paths);

    PmSessionHost& editor_;
    PmLiveSession& session_;
    QWidget* content_ = nullptr;
    QLabel* kelo_ = nullptr;
    QLabel* pixMap_ = nullptr;
    QLabel* folder_ = nullptr;
    QLabel* message_ = nullptr;
    QComboBox* popUp_ = nullptr;
    QLabel* currentName_ = nullptr;
    QLabel* currentFolder_ = nullptr;
    QLabel* currentKelo_ = nullptr;
    QLabel* currentPixMap_ = nullptr;
    QLabel* currentMessage_ = nullptr;
    QPushButton* buttons_[kCurrentCopy + 1] = {};
    bool updating_ = false;
};
