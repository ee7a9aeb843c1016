#pragma once

// What the operator at the desk does with the program's file panel while its
// folder's share does not answer: the notes of the file manager's waits, the
// panel's name field, and the alerts and questions that come up meanwhile.

#include "hud/controls/HUDButton.h"
#include "hud/windows/KeloFilePanel.h"
#include "support/ShownNotes.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// The file manager's note on show, when it says it waits for the share.
inline OverlayView* waitingNote() {
    OverlayView* note = noteShown();
    return note && notesShown().join("").startsWith(
                       QStringLiteral("Waiting to retrieve file/folder..."))
               ? note
               : nullptr;
}

// A note of the file manager's that says it waits (for a look, a listing
// or New Folder).
inline OverlayView* longWaitNote() {
    OverlayView* note = noteShown();
    return note && notesShown().join("").contains("is taking a long time") ? note : nullptr;
}

inline QStringList noteButtonTitles(OverlayView* note) {
    QStringList titles;
    for (HUDButton* b : note->findChildren<HUDButton*>()) titles << b->title();
    return titles;
}

inline void clickNoteButton(OverlayView* note, const QString& title) {
    for (HUDButton* b : note->findChildren<HUDButton*>())
        if (b->title() == title) QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

// Typed over `field`, then Return outside the caller's tick: what it brings
// waits in a loop of its own.
inline void typeOverAndReturn(QLineEdit* field, const QString& text) {
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    QTimer::singleShot(0, field, [field] { QTest::keyClick(field, Qt::Key_Return); });
}

inline QLineEdit* nameFieldOf(KeloFilePanel* panel) {
    return panel->findChild<QLineEdit*>("fileNameEdit");
}

// Typed over the panel's name field, the panel active.
inline void typeIntoPanel(KeloFilePanel* panel, const QString& text) {
    QLineEdit* field = nameFieldOf(panel);
    QApplication::setActiveWindow(panel);
    field->setFocus();
    typeOverAndReturn(field, text);
}

// An alert on show is kept in `alerts` and taken away, a New Folder's name
// question given `name`; whether `modal` was either.
inline bool answerAlertOrName(QWidget* modal, QStringList& alerts, const QString& name) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        alerts << box->text();
        // Its names are quoted as typed, never read as markup.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->accept();
        return true;
    }
    if (auto* ask = qobject_cast<QInputDialog*>(modal)) {
        typeOverAndReturn(ask->findChild<QLineEdit*>(), name);
        return true;
    }
    return false;
}

// One look of an operator who gives up whatever waits and leaves a panel as
// soon as it shows, counting both and keeping the folders shown.
inline void giveUpWaitsAndLeavePanels(int& canceled, int& panels, QStringList& shownIn) {
    if (OverlayView* note = longWaitNote()) {
        clickNoteButton(note, "Cancel");
        ++canceled;
        return;
    }
    auto* panel = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
    if (!panel || !panel->isVisible() || panel->isLooking()) return;
    ++panels;
    shownIn << panel->folder();
    panel->reject();
}
