// The program's file panel as the operator types into it: a save's name ends
// in its type's extension whatever suffix it had, a name with double quotes
// is one name, a name that the extension makes clash asks before replacing,
// a folder typed is gone into, and an open panel still opens what is typed.
// Its folder may lie on a share that stops answering: on every way into a
// folder nothing of the panel looks at it on the main thread, the window
// answers meanwhile, and a wait past its time shows the overlay whose Cancel
// leaves the panel where it was; no folder an earlier panel (or Qt's own
// file dialog) kept is looked at. The operator's keys wait for what they
// need (the panel shown, no look under way), never for a fixed time.


#include "hud/windows/KeloFilePanel.h"
#include "hud/windows/KeloPathLooks.h"
#include "support/FilePanelDesk.h"
#include "support/HeldFolderCalls.h"
#include "support/MainThreadBlockProbe.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QSettings>
#include <QTreeView>
#include <QUrl>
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
#include <ostream>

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
        QLineEdit* field = panel ? nameFieldOf(panel) : nullptr;
        // A look under way takes no keys: the next name waits for its end.
        if (!field || !field->isVisible() || panel->isLooking()) return;
        if (next == names.size()) {
            // Nothing more to type: the panel is left as the operator would.
            QTest::keyClick(field, Qt::Key_Escape);
            return;
        }
        // A question the key brings runs a loop of its own, in which the
        // tick must come again to answer it.
        typeIntoPanel(panel, names[next++]);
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
            typeOverAndReturn(ask->findChild<QLineEdit*>(), "Shows");
            named = true;
            return;
        }
        auto* panel = qobject_cast<KeloFilePanel*>(modal);
        auto* field = panel ? panel->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!field || !field->isVisible() || panel->isLooking()) return;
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


// A share's folders: "Stage 1" stops answering, "Other" beside it does not.
struct Folders {
    QTemporaryDir dir;
    QString root = dir.path();
    QString share = dir.filePath("Stage 1");
    QString shows = share + "/Shows";
    QString other = dir.filePath("Other");
    Folders() {
        QDir().mkpath(shows);
        QDir().mkpath(other);
        touch(share + "/001.Show.pmap");
    }
};

// A window the panel stands over, as the program's window does: the start's
// overlay points at its field.
struct Host {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    Host() {
        window.resize(400, 200);
        window.show();
        waitForExposure(window);
    }
};

// The way into the share, taken by the operator once the panel shows `from`,
// the share held.
struct Way {
    const char* name;
    QString Folders::*start;
    // Brings the panel to where the way starts, the share answering; null
    // when it starts there.
    std::function<void(KeloFilePanel*, const Folders&)> prepare;
    QString Folders::*from;
    std::function<void(KeloFilePanel*, const Folders&)> take;
    // The calls of the share held; none named: all.
    QStringList heldCalls;
    // What the panel says once the wait was given up, if anything.
    QString afterCancel;
    friend void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }
};

const Way kWays[] = {
    {"TypedPath",
     &Folders::other,
     {},
     &Folders::other,
     [](KeloFilePanel* p, const Folders& f) { typeIntoPanel(p, f.share); }},
    {"Sidebar", &Folders::share,
     [](KeloFilePanel* p, const Folders& f) { typeIntoPanel(p, f.other); }, &Folders::other,
     [](KeloFilePanel* p, const Folders& f) {
         auto* sidebar = p->findChild<QListWidget*>("sidebar");
         for (int row = 0; row < sidebar->count(); ++row)
             if (sidebar->item(row)->toolTip() == f.share)
                 QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                                   sidebar->visualItemRect(sidebar->item(row)).center());
     }},
    {"DoubleClick",
     &Folders::root,
     {},
     &Folders::root,
     [](KeloFilePanel* p, const Folders&) {
         auto* list = p->findChild<QTreeView*>("listView");
         const QModelIndexList rows = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                           "Stage 1", 1, Qt::MatchExactly);
         ASSERT_EQ(rows.size(), 1);
         const QPoint at = list->visualRect(rows.front()).center();
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
         QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
     }},
    {"ReturnInTheList",
     &Folders::root,
     {},
     &Folders::root,
     [](KeloFilePanel* p, const Folders&) {
         auto* list = p->findChild<QTreeView*>("listView");
         const QModelIndexList rows = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                           "Stage 1", 1, Qt::MatchExactly);
         ASSERT_EQ(rows.size(), 1);
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rows.front()).center());
         QTest::keyClick(list, Qt::Key_Return);
     }},
    {"Up",
     &Folders::shows,
     {},
     &Folders::shows,
     [](KeloFilePanel* p, const Folders&) {
         QTest::mouseClick(p->findChild<QAbstractButton*>("toParentButton"), Qt::LeftButton);
     }},
    {"Back", &Folders::share, [](KeloFilePanel* p, const Folders& f) { typeIntoPanel(p, f.other); },
     &Folders::other,
     [](KeloFilePanel* p, const Folders&) {
         QTest::mouseClick(p->findChild<QAbstractButton*>("backButton"), Qt::LeftButton);
     }},
    {"LookInBox",
     &Folders::shows,
     {},
     &Folders::shows,
     [](KeloFilePanel* p, const Folders&) {
         auto* box = p->findChild<QComboBox*>("lookInCombo");
         box->setFocus();
         // The folder above the one shown.
         QTest::keyClick(box, Qt::Key_Down);
     }},
    {"NewFolderLook",
     &Folders::share,
     {},
     &Folders::share,
     [](KeloFilePanel* p, const Folders&) {
         QTest::mouseClick(p->findChild<QAbstractButton*>("newFolderButton"), Qt::LeftButton);
     }},
    {"NewFolderMade",
     &Folders::share,
     {},
     &Folders::share,
     [](KeloFilePanel* p, const Folders&) {
         QTest::mouseClick(p->findChild<QAbstractButton*>("newFolderButton"), Qt::LeftButton);
     },
     {"mkdir"},
     "The folder \"Made\" may not have been made: the folder it goes in did not answer, and the "
     "wait was given up."},
};

class HeldWay : public ::testing::TestWithParam<Way> {};

// The panel shows a folder; the share stops answering; the operator takes
// the way into it. The wait shows its overlay, whose Cancel leaves the panel
// where it was, and nothing looked at the share on the main thread.
TEST_P(HeldWay, WaitsOffTheMainThreadAndCancelStaysPut) {
    const Way& way = GetParam();
    Folders f;
    Host host;
    std::unique_ptr<HeldFolderCalls> held;
    kelo::test::MainThreadBlockProbe answering(10);
    int step = 0;
    QString noteText;
    QStringList noteButtons;
    QString folderAfterCancel;
    bool shownAfterCancel = false;
    QStringList alerts;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (answerAlertOrName(modal, alerts, "Made")) return;
        auto* panel = qobject_cast<KeloFilePanel*>(modal);
        QLineEdit* field = panel ? nameFieldOf(panel) : nullptr;
        if (step == 0) {
            if (!field || !field->isVisible() || panel->isLooking()) return;
            if (way.prepare) QTimer::singleShot(0, panel, [&, panel] { way.prepare(panel, f); });
            step = 1;
        } else if (step == 1) {
            if (!panel || panel->isLooking() || panel->folder() != f.*way.from) return;
            held = std::make_unique<HeldFolderCalls>(f.share, 20000, way.heldCalls);
            answering.start();
            QApplication::setActiveWindow(panel);
            QTimer::singleShot(0, panel, [&, panel] { way.take(panel, f); });
            step = 2;
        } else if (step == 2) {
            OverlayView* note = waitingNote();
            if (!note) return;
            noteText = notesShown().join("");
            noteButtons = noteButtonTitles(note);
            clickNoteButton(note, "Cancel");
            step = 3;
        } else if (step == 3) {
            if (waitingNote() || !panel || panel->isLooking()) return;
            folderAfterCancel = panel->folder();
            shownAfterCancel = panel->isVisible();
            QTest::keyClick(field, Qt::Key_Escape);
            step = 4;
        }
    });
    operatorAtTheDesk.start(50);
    const QString chosen = KeloFilePanel::choose(host.field, {.save = true, .start = f.*way.start,
                                                              .filters = {"Pixel maps (*.pmap)"}});
    operatorAtTheDesk.stop();
    const qint64 longest = answering.longest();
    ASSERT_TRUE(held) << step;
    const QStringList onMainThread = held->onMainThread();
    const int heldCalls = held->held();
    held.reset();

    EXPECT_EQ(step, 4);
    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_GE(heldCalls, 1) << "the share was not looked at";
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    EXPECT_TRUE(noteText.contains("is taking a long time")) << noteText.toStdString();
    EXPECT_EQ(noteButtons, QStringList({"Cancel"}));
    EXPECT_TRUE(shownAfterCancel);
    EXPECT_EQ(folderAfterCancel, f.*way.from);
    EXPECT_EQ(chosen, QString());
    EXPECT_EQ(alerts, way.afterCancel.isEmpty() ? QStringList() : QStringList(way.afterCancel));
}

INSTANTIATE_TEST_SUITE_P(KeloFilePanel, HeldWay, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.name); });

// A panel whose start lies in the held folder: the start is listed off the
// main thread, its overlay over the window the panel is for; Cancel brings
// no panel.
TEST(KeloFilePanel, AStartThatDoesNotAnswerIsListedBeforeThePanelShows) {
    Folders f;
    Host host;
    auto held = std::make_unique<HeldFolderCalls>(f.share);
    kelo::test::MainThreadBlockProbe answering(10);
    bool panelShown = false;
    QString noteText;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget())) {
            panelShown = true;
            panel->reject();
            return;
        }
        if (OverlayView* note = noteText.isEmpty() ? waitingNote() : nullptr) {
            noteText = notesShown().join("");
            clickNoteButton(note, "Cancel");
        }
    });
    operatorAtTheDesk.start(50);
    const QString chosen = KeloFilePanel::choose(
        host.field, {.save = true, .start = f.share + "/001.Show.pmap", .filters = {"Pixel maps (*.pmap)"}});
    const qint64 longest = answering.longest();
    const QStringList onMainThread = held->onMainThread();
    const int heldCalls = held->held();
    held.reset();
    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_GE(heldCalls, 1);
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    EXPECT_TRUE(noteText.startsWith("Waiting to retrieve file/folder..."))
        << noteText.toStdString();
    EXPECT_FALSE(panelShown);
    EXPECT_EQ(chosen, QString());
}

// An earlier panel showed the share, and Qt's own file dialog kept it (its
// last folder, its history and a place of its sidebar, as Qt keeps them in
// its settings). The share stops answering; the next panels start elsewhere
// and never look at it, on any thread.
TEST(KeloFilePanel, NoFolderOfAnEarlierPanelIsLookedAt) {
    Folders f;
    Host host;
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    {
        QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
        qt.beginGroup(QStringLiteral("FileDialog"));
        qt.setValue("lastVisited", QUrl::fromLocalFile(f.share));
        qt.setValue("history", QStringList(f.share));
        qt.setValue("shortcuts", QStringList(QUrl::fromLocalFile(f.share).toString()));
        qt.setValue("qtVersion", QString::fromLatin1(qVersion()));
        qt.sync();
    }
    std::unique_ptr<HeldFolderCalls> held;
    kelo::test::MainThreadBlockProbe answering(10);
    QStringList shown;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
        if (!panel || !panel->isVisible() || panel->isLooking()) return;
        shown << panel->folder();
        panel->reject();
    });
    operatorAtTheDesk.start(50);
    // Shown in the share once, and left.
    EXPECT_EQ(KeloFilePanel::choose(host.field, {.start = f.share}), QString());
    held = std::make_unique<HeldFolderCalls>(f.share);
    answering.start();
    EXPECT_EQ(KeloFilePanel::choose(host.field, {.save = true, .start = f.other}), QString());
    EXPECT_EQ(KeloFilePanel::choose(host.field, {.start = f.other + "/gone.pmap"}), QString());
    const qint64 longest = answering.longest();
    const QStringList onMainThread = held->onMainThread();
    const int heldCalls = held->held();
    held.reset();
    EXPECT_EQ(shown, QStringList({f.share, f.other, f.other}));
    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_EQ(heldCalls, 0) << "the share was looked at";
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
}

// A look that takes longer than its time is never given up by itself: its
// overlay shows, and once the folder answers the name typed is taken. (The
// looks gave up after 5 s and told nobody: on a loaded machine the panel
// then gave back no path.)
TEST(KeloFilePanel, ALookPastItsTimeIsWaitedFor) {
    QTemporaryDir dir;
    Host host;
    std::unique_ptr<HeldFolderCalls> held;
    kelo::test::MainThreadBlockProbe answering(10);
    bool noteSeen = false;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
        if (!held) {
            if (!panel || !panel->isVisible() || panel->isLooking()) return;
            held = std::make_unique<HeldFolderCalls>(dir.path());
            answering.start();
            typeIntoPanel(panel, "001.Late");
            return;
        }
        if (!noteSeen && waitingNote()) {
            noteSeen = true;
            // The folder answers again; nobody pressed Cancel.
            held->release();
        }
    });
    operatorAtTheDesk.start(50);
    const QString chosen = KeloFilePanel::choose(
        host.field, {.save = true, .start = dir.path(), .filters = {"Pixel maps (*.pmap)"}});
    const qint64 longest = answering.longest();
    ASSERT_TRUE(held);
    const QStringList onMainThread = held->onMainThread();
    held.reset();
    EXPECT_TRUE(noteSeen);
    EXPECT_EQ(chosen, dir.filePath("001.Late.pmap"));
    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
}

}  // namespace

KELO_TEST_MAIN_GUI()
