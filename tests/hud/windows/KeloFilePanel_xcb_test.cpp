// The program's file panel as the operator types into it: a save's name ends
// in its type's extension whatever suffix it had, a name with double quotes
// is one name, a name that the extension makes clash asks before replacing,
// a folder typed is gone into, and an open panel still opens what is typed.
// Its folder may lie on a share that stops answering: nothing of the panel
// looks at it on the main thread, and the window answers meanwhile.

#include "hud/windows/KeloFilePanel.h"

#include "hud/windows/KeloPathLooks.h"
#include "support/HeldFolderCalls.h"
#include "support/MainThreadBlockProbe.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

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
            // Its names are quoted as typed, never read as markup.
            EXPECT_EQ(box->textFormat(), Qt::PlainText) << box->text().toStdString();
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

    touch(dir.filePath("<b>005.pmap"));
    questions.clear();
    EXPECT_EQ(typeInto({.save = true, .start = dir.path(), .filters = {"Pixel maps (*.pmap)"}}, {"<b>005"}, answer),
              dir.filePath("<b>005.pmap"));
    EXPECT_EQ(questions, QStringList("<b>005.pmap already exists.\nDo you want to replace it?"));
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

// New Folder asks for the name, makes the folder and shows it; a save typed
// there lands in it.
TEST(KeloFilePanel, NewFolderAsksItsNameAndGoesIntoIt) {
    QTemporaryDir dir;
    bool named = false;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* ask = qobject_cast<QInputDialog*>(modal)) {
            auto* field = ask->findChild<QLineEdit*>();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, "Shows");
            QTimer::singleShot(0, field, [field] { QTest::keyClick(field, Qt::Key_Return); });
            named = true;
            return;
        }
        auto* panel = qobject_cast<KeloFilePanel*>(modal);
        auto* field = panel ? panel->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!field || !field->isVisible()) return;
        if (!named) {
            auto* button = panel->findChild<QAbstractButton*>("newFolderButton");
            ASSERT_TRUE(button && button->isEnabled());
            QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
            named = true;
            return;
        }
        if (panel->directory().absolutePath() != dir.filePath("Shows")) return;
        operatorAtTheDesk.stop();
        QApplication::setActiveWindow(panel);
        field->setFocus();
        QTest::keyClicks(field, "001.Show");
        QTimer::singleShot(0, field, [field] { QTest::keyClick(field, Qt::Key_Return); });
    });
    named = false;
    operatorAtTheDesk.start(100);
    EXPECT_EQ(KeloFilePanel::choose(
                  nullptr, {.save = true, .start = dir.path(), .filters = {"Pixel maps (*.pmap)"}}),
              dir.filePath("Shows/001.Show.pmap"));
    EXPECT_TRUE(QFileInfo(dir.filePath("Shows")).isDir());
}

// Looks that answer as given: each is counted and handed to the default
// body, which gives up by itself.
class CountedLooks : public KeloPathLooks {
public:
    std::optional<Look> look(QWidget* view, const QString& path, bool* canceled) override {
        ++asked;
        std::optional<Look> found = KeloPathLooks::look(view, path, canceled);
        ++answered;
        return found;
    }
    int asked = 0;
    int answered = 0;
};

// The panel shows a folder of a server's share that then stops answering.
// A name typed there and Return; another program taking the folder shown
// away and making it again; Up, into the share; the path of the folder that
// holds the share typed, whose listing meets the share; Esc. The panel looks
// at none of them on the main thread, the window answers throughout, each
// held look gives up and leaves the panel where it was, nothing is written,
// and the panel goes at Esc without waiting for its list's thread, which the
// share holds.
TEST(KeloFilePanel, AFolderThatStopsAnsweringIsLookedAtOffTheMainThread) {
    QTemporaryDir dir;
    const QString share = dir.filePath("Stage 1");
    const QString shows = share + "/Shows";
    ASSERT_TRUE(QDir().mkpath(shows));
    touch(share + "/001.Show.pmap");
    CountedLooks looks;
    KeloPathLooks::install(&looks);
    std::unique_ptr<HeldFolderCalls> held;
    kelo::test::MainThreadBlockProbe answering(10);
    int step = 0;
    QString fieldAfterLook;
    QString folderAfterUp;
    QElapsedTimer changedAt;
    QTimer operatorAtTheDesk;
    const auto typeAndReturn = [](QLineEdit* field, const QString& text) {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        // Pressed outside this tick: the look waits in a loop of its own.
        QTimer::singleShot(0, field, [field] { QTest::keyClick(field, Qt::Key_Return); });
    };
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
        auto* field = panel ? panel->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!field || !field->isVisible() || looks.answered != looks.asked) return;
        if (step == 0) {
            ASSERT_EQ(panel->directory().absolutePath(), shows);
            held = std::make_unique<HeldFolderCalls>(share);
            answering.start();
            QApplication::setActiveWindow(panel);
            field->setFocus();
            typeAndReturn(field, "003.Clash");
            step = 1;
        } else if (step == 1) {
            fieldAfterLook = field->text();
            // Another program takes the folder shown away and makes it again
            // (neither is held): Qt's watch of the folder hears of it.
            ASSERT_EQ(::rmdir(QFile::encodeName(shows).constData()), 0);
            changedAt.start();
            step = 2;
        } else if (step == 2 && changedAt.elapsed() > 300) {
            ASSERT_EQ(::mkdir(QFile::encodeName(shows).constData(), 0777), 0);
            changedAt.start();
            step = 3;
        } else if (step == 3 && changedAt.elapsed() > 300) {
            auto* up = panel->findChild<QAbstractButton*>("toParentButton");
            ASSERT_NE(up, nullptr);
            QTest::mouseClick(up, Qt::LeftButton);
            step = 4;
        } else if (step == 4) {
            folderAfterUp = panel->directory().absolutePath();
            typeAndReturn(field, dir.path());
            step = 5;
        } else if (step == 5 && panel->directory().absolutePath() == dir.path()) {
            // Its listing reaches the share.
            if (held->held() < 3) return;
            QTest::keyClick(field, Qt::Key_Escape);
            step = 6;
        }
    });
    operatorAtTheDesk.start(100);
    const QString chosen = KeloFilePanel::choose(
        nullptr,
        {.save = true, .start = shows + "/001.Show.pmap", .filters = {"Pixel maps (*.pmap)"}});
    const qint64 longest = answering.longest();
    KeloPathLooks::install(nullptr);
    ASSERT_TRUE(held);
    const QStringList onMainThread = held->onMainThread();
    held.reset();
    EXPECT_EQ(step, 6);
    EXPECT_EQ(chosen, QString());
    EXPECT_EQ(fieldAfterLook, "003.Clash");
    EXPECT_EQ(folderAfterUp, shows);
    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    EXPECT_EQ(QDir(share).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"001.Show.pmap", "Shows"}));
    EXPECT_TRUE(QDir(shows).isEmpty());
}

}  // namespace

KELO_TEST_MAIN_GUI()
