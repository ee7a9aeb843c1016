#pragma once

// Input as an operator gives it, for the program tests: a click into a field,
// its text typed over, the program's tick and server link running before
// Return; steps taken inside a modal dialog once its loop runs.

#include "hud/windows/KeloFilePanel.h"
#include "support/ProcessUntil.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

// The field is clicked, all of its text selected and `text` typed over it;
// after more than a second of ticks and link traffic, Return.
inline void typeThenReturn(QWidget* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000))
        << field->objectName().toStdString();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        EXPECT_EQ(line->text(), text);
    }
    runFor(1100);
    QTest::keyClick(field, Qt::Key_Return);
}

// `steps` run in the modal dialog of that object name, once its loop runs.
inline void whenModal(const char* name, std::function<void(QDialog*)> steps) {
    QTimer::singleShot(50, [name, steps = std::move(steps)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), name);
        steps(dialog);
    });
}

// `act` runs on the first modal window that shows up after this call,
// however long the step that brings it takes.
inline void whenAnyModal(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start(50);
}

// The text of the message box that `step` brings, answered with its button
// once it has the keyboard: a box answered before then can take the
// keyboard late, from whatever field is typed into next.
inline QString alertOf(const std::function<void()>& step) {
    QString text;
    QTimer::singleShot(50, [&text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        (void)QTest::qWaitForWindowActive(box, 5000);
        box->accept();
    });
    step();
    return text;
}

// Once a file panel is the modal window, `name` is typed over its name
// field and Return pressed, once, from a timer: the panel runs a loop of
// its own. `typed()` tells whether it was.
class NameTypedInFilePanel {
public:
    explicit NameTypedInFilePanel(QString name) : name_(std::move(name)) {
        QObject::connect(&desk_, &QTimer::timeout, [this] {
            auto* panel = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
            auto* field = panel ? panel->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            if (typed_ || !field || !field->isVisible()) return;
            typed_ = true;
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, name_);
            QTest::keyClick(field, Qt::Key_Return);
        });
        desk_.start(100);
    }
    bool typed() const { return typed_; }

private:
    QString name_;
    bool typed_ = false;
    QTimer desk_;
};
