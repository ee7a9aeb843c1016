// The program's file panel as the operator types into it: a save's name ends
// in its type's extension whatever suffix it had, a name with double quotes
// is one name, a name that the extension makes clash asks before replacing,
// a folder typed is gone into, and an open panel still opens what is typed.

#include "hud/windows/KeloFilePanel.h"

#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

KELO_TEMP_DEFAULTS();

void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Runs the panel of `options` and, once it shows, types each of `names`
// into its name field followed by Return; `onQuestion` answers a question
// the panel asks meanwhile. The path chosen, empty when none was.
QString typeInto(const KeloFilePanel::Options& options, const QStringList& names,
                 const std::function<QMessageBox::StandardButton(const QString&)>& onQuestion = {}) {
    qsizetype next = 0;
    QStringList asked;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            asked << box->text();
            const QMessageBox::StandardButton answer = onQuestion ? onQuestion(box->text()) : QMessageBox::No;
            QTest::mouseClick(box->button(answer), Qt::LeftButton);
            return;
        }
        auto* panel = qobject_cast<KeloFilePanel*>(modal);
        auto* field = panel ? panel->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!field || !field->isVisible()) return;
        if (next == names.size()) {
            // Nothing more to type: the panel is left as the operator would.
            QTest::keyClick(field, Qt::Key_Escape);
            return;
        }
        QApplication::setActiveWindow(panel);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, names[next++]);
        // Pressed outside this tick: a question the key brings runs a loop
        // of its own, in which the tick must come again to answer it.
        QTimer::singleShot(0, field, [field] { QTest::keyClick(field, Qt::Key_Return); });
    });
    operatorAtTheDesk.start(100);
    return KeloFilePanel::choose(nullptr, options);
}

TEST(KeloFilePanel, ASaveNameEndsInItsTypeAndIsTakenAsTyped) {
    QTemporaryDir dir;
    const struct {
        const char* filter;
        const char* typed;
        const char* saved;
    } cases[] = {
        {"Pixel maps (*.pmap)", "004.Plain", "004.Plain.pmap"},
        {"Pixel maps (*.pmap)", "003.Show \"A\"", "003.Show \"A\".pmap"},
        {"Pixel maps (*.pmap)", "001.Show.pmap", "001.Show.pmap"},
        {"Pixel maps (*.pmap)", "002.Show.PMAP", "002.Show.PMAP.pmap"},
        {"SVG (*.svg)", "WallSvg", "WallSvg.svg"},
        {"Property lists (*.plist *.xml)", "Show \"A\" & B.plist", "Show \"A\" & B.plist"},
        {"Property lists (*.plist *.xml)", "Wall.xml", "Wall.xml"},
        {"CSV (*.csv)", "Wall \"x\".csv", "Wall \"x\".csv"},
        {"CSV (*.csv)", "\"a\" \"b\"", "\"a\" \"b\".csv"},
        {"Text (*.txt)", "notes.pmap", "notes.pmap.txt"},
        // No extension to give: the name as typed.
        {"All files (*)", "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString chosen = typeInto({.save = true, .start = dir.path(), .filters = {c.filter}}, {c.typed});
        EXPECT_EQ(chosen, dir.filePath(c.saved));
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "the panel wrote a file";
}

// "004.Plain" is saved as "004.Plain.pmap": when that file exists, the
// panel asks before it is replaced, and No leaves the panel open.
TEST(KeloFilePanel, ANameThatClashesOnceItHasItsExtensionAsksFirst) {
    QTemporaryDir dir;
    touch(dir.filePath("004.Plain.pmap"));
    QStringList questions;
    int answered = 0;
    const auto answer = [&](const QString& question) {
        questions << question;
        return ++answered == 1 ? QMessageBox::No : QMessageBox::Yes;
    };
    const QString chosen = typeInto({.save = true, .title = "Save File As...", .start = dir.path(), .filters = {"Pixel maps (*.pmap)"}},
                                    {"004.Plain", "004.Plain"}, answer);
    EXPECT_EQ(chosen, dir.filePath("004.Plain.pmap"));
    EXPECT_EQ(questions, QStringList(2, "004.Plain.pmap already exists.\nDo you want to replace it?"));
}

TEST(KeloFilePanel, AFolderTypedIsGoneIntoAndAnOpenPanelOpensWhatIsTyped) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Shows"));
    EXPECT_EQ(typeInto({.save = true, .start = dir.path(), .filters = {"Pixel maps (*.pmap)"}}, {"Shows", "001.Show"}),
              dir.filePath("Shows/001.Show.pmap"));

    touch(dir.filePath("Shows/002.Other.pmap"));
    EXPECT_EQ(typeInto({.start = dir.filePath("Shows"), .filters = {"Pixel maps (*.pmap)"}}, {"002.Other.pmap"}),
              dir.filePath("Shows/002.Other.pmap"));
}

}  // namespace

KELO_TEST_MAIN_GUI()
