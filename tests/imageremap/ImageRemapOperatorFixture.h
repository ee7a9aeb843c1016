#pragma once

// What the Image Remap operator tests share: the program against a simulated
// server with the tab shown, and the helpers that type, answer questions and
// write files as the operator does.

#include "imageremap/ImageRemapImportExport.h"
#include "support/ImageRemapProgramFixture.h"
#include "support/KeyEvents.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <string>

class ImageRemapOperator : public ImageRemapProgram {
protected:
    void TearDown() override {
        ImageRemapImportExport::setFileChooser({});
        ImageRemapProgram::TearDown();
    }
    // The edits the server received from the `from`th on, for failure messages.
    std::string editsFrom(size_t from) {
        std::string text;
        sim->withMultiScreen(0, [&](MultiScreenSim& m) {
            for (size_t i = from; i < m.edits().size(); ++i) {
                const MultiScreenSim::Edit& e = m.edits()[i];
                text +=
                    QStringLiteral("%1 %2 %3 #%4\n")
                        .arg(QString::fromLatin1(e.msgkey), e.operation, e.itemkey, e.editNumber)
                        .toStdString();
            }
        });
        return text;
    }
    // Clicks into the field, replaces its text key by key and, after the
    // tick and the link ran for more than a second, presses Return.
    void typeSlowly(const char* name, const QString& text) {
        auto* edit = child<QLineEdit>(name);
        ASSERT_TRUE(edit->isVisible()) << name;
        program->window->activateWindow();
        QApplication::setActiveWindow(program->window);
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        ASSERT_EQ(QApplication::focusWidget(), edit) << name;
        QTest::keyClick(focusedWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focusedWidget(), text);
        wait(1100);
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
        QApplication::processEvents();
    }
    // The question on show: an answered one may linger until deleted.
    KeloAlert* shownQuestion() {
        for (auto* q : panel->findChildren<KeloAlert*>("ImageRemapQuestion"))
            if (q->isVisible()) return q;
        return nullptr;
    }
    QString question() {
        KeloAlert* q = shownQuestion();
        return q ? q->text() : QString();
    }
    void answer(const QString& button) {
        KeloAlert* q = shownQuestion();
        ASSERT_NE(q, nullptr);
        wait(400);
        for (int i = 0; i < q->buttonCount(); ++i)
            if (q->buttonAt(i)->text() == button) {
                QTest::mouseClick(q->buttonAt(i), Qt::LeftButton, {}, q->buttonAt(i)->rect().center());
                QApplication::processEvents();
                return;
            }
        FAIL() << button.toStdString();
    }
    QString write(const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};
