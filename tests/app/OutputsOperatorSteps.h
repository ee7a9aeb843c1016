#pragma once

// Steps shared by the Outputs tab operator tests: typing into a row or
// panel field as an operator does, and reading back what the server holds.

#include "support/OutputsProgram.h"
#include "support/ProcessUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>

// A click into the field and the text typed over what it held, as an
// operator selects and types; the ticks run before Return is pressed.
inline void typeIntoField(QWidget* target, const QString& text) {
    // The wait below runs the program: a field it replaces is not clicked.
    const QPointer<QWidget> field = target;
    // A click activates the window, as a window manager would (a note
    // over it may hold the keys).
    if (QApplication::activeWindow() != field->window()) {
        field->window()->activateWindow();
        QApplication::setActiveWindow(field->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(field->window(), 3000));
        ASSERT_FALSE(field.isNull()) << "the field was replaced before the click";
    }
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() / 2, field->height() / 2));
    // An editable box's line edit may hold the focus for it.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus == field || field->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focus, text);
    runFor(1200);
}

// The rectangle the server holds for the mix `key` ("" when none).
inline QString serverRectOf(const OutputsProgram& p, const char* key) {
    return p.serverMix(key).value("rect").toString();
}
