#pragma once

// The program as main() wires it against one simulated server on loopback,
// with the Pixel Map tab up and the server selected: what the Pixel Map
// session tests start from. The server's "/Kelo/PixelMapping" folder lies in
// the test's own temporary folder.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/editor/PmTestingTabView.h"
#include "hud/views/KlAccordionView.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/profiles/PmProfileUI.h"
#include "pixelmap/session/PmBeginSessionSheet.h"
#include "pixelmap/session/PmLiveSession.h"
#include "pixelmap/session/PmSessionController.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "support/KeloServerSimHost.h"
#include "support/LoopbackLinkPorts.h"
#include "support/MouseEvents.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/SimPixelMapping.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace pmprogram {

inline const QString kServer = QStringLiteral("Kelo PM 1");

struct Server {
    explicit Server(KeloServerSimHost& host) : host(host) {}
    std::deque<SimPixelMapping::Command> commands() {
        std::deque<SimPixelMapping::Command> out;
        host.sim().withPixelMapping(0, [&](SimPixelMapping& p) { out = p.commands(); });
        return out;
    }
    std::vector<QByteArray> payloads(uint32_t command) {
        std::vector<QByteArray> out;
        for (const auto& c : commands())
            if (c.command == command) out.push_back(c.payload);
        return out;
    }
    QByteArray loadedUuid() {
        QByteArray uuid;
        host.sim().withPixelMapping(0, [&](SimPixelMapping& p) { uuid = p.loadedUuid(); });
        return uuid;
    }
    QString folder() {
        QString f;
        host.sim().withPixelMapping(0, [&](SimPixelMapping& p) { f = p.folder(); });
        return f;
    }
    KeloServerSimHost& host;
};

// A ".pmap" of one context with two fixtures, with a "uuid".
inline void writeDocument(const QString& path) {
    QVariantMap doc = pmtest::document(
        {pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1), pmtest::fixture("Bar3", qint64(0), 10)})});
    doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(doc, false));
}

// Opens the "Pixel Map" menu of `window`'s menu bar as the operator does,
// then chooses its item `name`.
inline void choosePixelMapItem(QWidget* window, const char* name) {
    QMenu* menu = nullptr;
    for (QAction* item : window->findChild<QMenuBar*>()->actions())
        if (item->menu() && item->text() == "Pixel Map") menu = item->menu();
    ASSERT_NE(menu, nullptr);
    QTimer::singleShot(0, menu, [menu, name] {
        QAction* item = menu->findChild<QAction*>(name);
        ASSERT_NE(item, nullptr) << name;
        menu->close();
        item->trigger();
    });
    menu->exec(QPoint(100, 100));
}

// The pop-up opened with the mouse, read for a few ticks, the item moved to
// with the arrow keys and taken with Return. An item that acts (as an
// import does) need not stay chosen.
inline void chooseFromPopUp(QComboBox* box, const QString& item, bool staysChosen = true) {
    const int index = box->findText(item);
    ASSERT_GE(index, 0) << item.toStdString();
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    ASSERT_TRUE(processUntil([&] { return box->view()->isVisible(); }, 3000));
    processUntil([] { return false; }, 400);
    // The arrow keys pass over the rows that cannot be chosen.
    auto* list = qobject_cast<QListView*>(box->view());
    int steps = 0;
    for (int row = std::min(index, box->currentIndex()) + 1; row <= std::max(index, box->currentIndex()); ++row)
        if (box->model()->flags(box->model()->index(row, 0)) & Qt::ItemIsEnabled && !(list && list->isRowHidden(row)))
            ++steps;
    for (int i = 0; i < steps; ++i)
        QTest::keyClick(box->view(), index > box->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(box->view(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return !box->view()->isVisible(); }, 3000));
    if (staysChosen) {
        EXPECT_EQ(box->currentText(), item);
    }
}

// What was typed over the field's text stays shown, as typed, for more than
// a second of the program's ticks; then Return.
inline void typeOverThenReturn(QLineEdit* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000))
        << field->objectName().toStdString();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    runFor(1100);
    ASSERT_EQ(field->text(), text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The keys pressed in the program's window, made the active window first, as
// the operator presses a menu's shortcut: into the widget with the keyboard.
inline void pressInWindow(ProgramWindow& program, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    program.window->activateWindow();
    QApplication::setActiveWindow(program.window);
    ASSERT_TRUE(processUntil([&] { return program.window->isActiveWindow(); }, 3000));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : program.window;
    QTest::keyClick(target, key, modifiers);
}

// The server's copy of the file at `path`; empty when it cannot be read.
inline QVariantMap savedDocument(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return dictionaryWithPmapData(file.readAll()).value_or(QVariantMap());
}

// The first context's "context" entry in the server's copy of the file at
// `path`; empty when it cannot be read.
inline QVariantMap savedFirstContext(const QString& path) {
    return savedDocument(path).value("contexts").toList().value(0).toMap().value("context").toMap();
}

// The window made active as an operator's click makes it, so that typed
// keys reach its focused field. The test waits until the display server has
// given it the keyboard: an alert that just closed hands the keyboard back
// only later, and the window losing it then would close a cell being edited
// under the test's keys.
inline void activateWindowOf(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
}

// The visible message box, if any.
inline QMessageBox* shownAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// The cell at `index` opened by a double click in its window made active;
// its editor once that has the keyboard, none when it never gets it. The
// view deletes its editor when the cell closes, whatever closes it.
inline QPointer<QLineEdit> openCell(QAbstractItemView* view, const QModelIndex& index) {
    activateWindowOf(view->window());
    if (::testing::Test::HasFatalFailure()) return nullptr;
    doubleClick(view->viewport(), view->visualRect(index).center());
    const auto opened = [view] {
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return editor && view->isAncestorOf(editor) ? editor : nullptr;
    };
    processUntil([&] { return opened() != nullptr; }, 3000);
    return opened();
}

// The cell opened with a double click, its text typed over and, after a
// second of ticks, Return. Answers the text of the alert that brings,
// answered with its button once it has the keyboard (an alert answered
// before its window is active takes the keyboard from the next cell when
// it gets there late); empty when `taken` shows in the cell instead;
// `rowNow`, when given, finds the edited row again (a table sorted by the
// edited column moves it).
inline QString typeInCell(QAbstractItemView* view, int row, int column, const QString& typed,
                          const QString& taken, const std::function<int()>& rowNow = {}) {
    QPointer<QLineEdit> editor = openCell(view, view->model()->index(row, column));
    if (!editor) {
        ADD_FAILURE() << "no cell editor for " << typed.toStdString();
        return {};
    }
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, typed);
    runFor(1100);
    if (!editor) {
        ADD_FAILURE() << "the cell closed before Return";
        return {};
    }
    QTest::keyClick(editor, Qt::Key_Return);
    QString said;
    processUntil(
        [&] {
            if (QMessageBox* box = shownAlert()) {
                said = box->text();
                if (QTest::qWaitForWindowActive(box, 5000)) QTest::keyClick(box, Qt::Key_Return);
                return true;
            }
            const int at = rowNow ? rowNow() : row;
            return taken.isEmpty() ? false : view->model()->index(at, column).data().toString() == taken;
        },
        5000);
    processUntil([] { return shownAlert() == nullptr; }, 3000);
    return said;
}

// A click on the contexts' tab bar, on its tab `index` (the sources' tabs
// first, then one per context).
inline void clickContextTab(PixelMapUI* pm, int index) {
    TbTabBarControl* bar = pm->contextTabBar();
    ASSERT_LT(size_t(index), bar->cells().size());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->cells()[size_t(index)]->frame().center().toPoint());
}

// A click on the tab `index` of the placement and testing tab view (0
// placement, 1 testing), as the operator chooses it.
inline void clickTestingTab(PixelMapUI* pm, int index) {
    QTabBar* bar = pm->testingTabView()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    ASSERT_EQ(pm->testingTabView()->currentIndex(), index);
}

// A click on the header of protocol `tag` in `accordion` (the patch list's
// or the destinations'), the side pane scrolled to it first as the operator
// scrolls.
inline void clickAccordionHeader(PixelMapUI* pm, KlAccordionView* accordion, int tag) {
    std::shared_ptr<KlAccordionItem> header;
    for (const auto& item : accordion->items())
        if (item->tag() == tag) header = item;
    ASSERT_TRUE(header && !header->hidden()) << tag;
    auto* pane = pm->findChild<QScrollArea*>("pixelMapSidePane");
    ASSERT_NE(pane, nullptr);
    const QPoint centre = header->frame().center().toPoint();
    const QPoint inPane = accordion->mapTo(pane->widget(), centre);
    pane->ensureVisible(inPane.x(), inPane.y(), 10, KlAccordionView::kHeaderHeight);
    QApplication::processEvents();
    QTest::mouseClick(accordion, Qt::LeftButton, {}, centre);
}

// The Pixel Map tab shown, once the program has launched it; null when the
// page is not there or its launch did not finish within `timeoutMs`.
inline PixelMapUI* showPixelMapTab(ProgramWindow& program, int timeoutMs = 10000) {
    program.remote.selectTab(KeloMainWindow::kPixelMapTab);
    auto* ui = dynamic_cast<PixelMapUI*>(program.window->findChild<QWidget*>("pixelMapPage"));
    if (!ui || !processUntil([&] { return ui->finishedLaunching(); }, timeoutMs)) return nullptr;
    return ui;
}

// Context 1 shown and its first fixture picked with a click on its patch
// list row, as the operator picks one before Ctrl+E; null unless the list
// shows `rows` rows and the click selected the fixture.
inline PmFixture* clickFirstPatchRow(PixelMapUI* pm, int rows) {
    pm->selectContextNum(1, true);
    QTableView* view = pm->tables()->patchListView();
    if (!processUntil([&] { return view->model()->rowCount() == rows; }, 3000)) return nullptr;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 0)).center());
    PmFixture* fixture = pm->model().fixList().front();
    return fixture->mSelected() ? fixture : nullptr;
}

// Opens the fixture editor with `open` (Ctrl+E, as the operator does) and,
// once it runs its modal loop and has the keyboard, runs `inside`; false
// unless `inside` ran and the editor closed again within `timeoutMs`.
inline bool inFixtureEditor(PmProfileUI& editor, const std::function<void()>& open,
                            const std::function<void()>& inside, int timeoutMs = 20000) {
    bool ran = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ran || !editor.isRunning() || !editor.isVisible()) return;
        ran = true;
        poll.stop();
        editor.activateWindow();
        if (processUntil([&] { return QApplication::activeWindow() == &editor; }, 3000))
            inside();
        else
            ADD_FAILURE() << "the fixture editor never had the keyboard";
    });
    poll.start(10);
    open();
    return processUntil([&] { return ran && !editor.isVisible(); }, timeoutMs);
}

struct Program {
    // `files` are written into the server's pixel-mapping folder first.
    void start(uint16_t portBase, const QStringList& files,
               const std::function<void(KeloServerSimHost::Options&)>& prepare = {}) {
        ASSERT_TRUE(dir.isValid());
        const KlE_Control_Status::Options options = loopbackLinkOptions(portBase);
        link = useProgramLink(dir, options);
        KeloServerSimHost::Options hostOptions;
        hostOptions.count = 1;
        hostOptions.base = 0x7F0D0002;
        hostOptions.prefix = "Kelo PM";
        hostOptions.network = simNetworkFor(options);
        hostOptions.mediaParent = dir.path();
        if (prepare) prepare(hostOptions);
        host = std::make_unique<KeloServerSimHost>(hostOptions);
        QString error;
        ASSERT_TRUE(host->start(&error)) << error.toStdString();
        server = std::make_unique<Server>(*host);
        folder = server->folder();
        ASSERT_TRUE(folder.endsWith("/Kelo/PixelMapping")) << folder.toStdString();
        for (const QString& name : files) {
            writeDocument(folder + "/" + name);
            if (::testing::Test::HasFatalFailure()) return;
        }
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1400, 900)));
        ASSERT_TRUE(processUntil(
            [&] {
                const KeloObject* k = link->keloObjectForName(kServer);
                return k && k->address() != 0;
            },
            10000));
        program->remote.addServer(kServer);
        pm = showPixelMapTab(*program, 5000);
        ASSERT_NE(pm, nullptr);
        clickServer(program->remote, kServer);
        kelo = link->keloObjectForName(kServer);
        ASSERT_TRUE(processUntil([&] { return kelo->hasPrefsDict(); }, 10000));
    }
    QString shownName() { return program->remote.screenNameForKeloWithName(kServer); }
    // The server set to a file index of which its folder holds no file,
    // then Begin from the gear: the begin sheet comes up. Null when not.
    PmBeginSessionSheet* beginOnAnIndexWithoutFile(const QString& index = QStringLiteral("3")) {
        PmSessionController& controller = pm->sessionController();
        if (!host->sim().setPreference(0, "pixmap_file_index", index.toUtf8())) return nullptr;
        if (!processUntil([&] { return PmLiveSession::prefIndex(kelo) == index.toInt(); }, 5000)) return nullptr;
        controller.configMenuAction(PmSessionController::kTagBegin);
        processUntil([&] { return controller.beginSessionSheet() && controller.beginSessionSheet()->isVisible(); },
                     15000);
        PmBeginSessionSheet* sheet = controller.beginSessionSheet();
        return sheet && sheet->isVisible() ? sheet : nullptr;
    }
    // start() with the server's `files`, then beginSession().
    void startLive(uint16_t portBase, const QStringList& files = {"001.Show.pmap"}) {
        start(portBase, files);
        if (!::testing::Test::HasFatalFailure()) beginSession();
    }
    // "Live Editing" begun from the gear menu, its first notice (239) received.
    void beginSession() {
        PmSessionController& controller = pm->sessionController();
        std::unique_ptr<QMenu> menu(controller.buildConfigMenu());
        QAction* begin = itemTagged(menu.get(), PmSessionController::kTagBegin);
        ASSERT_NE(begin, nullptr);
        controller.configMenuAction(begin->data().toInt());
        ASSERT_TRUE(processUntil([&] { return !controller.session().sessionKelo().isEmpty(); }, 15000))
            << controller.session().beginMessage().toStdString();
        // (A source that takes the server's size at once saves again.)
        ASSERT_TRUE(processUntil([&] { return server->payloads(239).size() >= 1; }, 3000));
        // A second after the begin the tab shows context 1: the operator
        // starts from there.
        ASSERT_TRUE(processUntil([&] { return !controller.session().isFirstContextDue(); }, 3000));
        const auto& contexts = pm->model().contextList();
        if (!contexts.empty()) {
            ASSERT_EQ(pm->model().selectedContext(), contexts.front().get());
        }
    }
    // True once the server, told to reload, has read the document as last
    // saved: every save writes a new uuid, and the live save is written off
    // the main thread, so the file is read only after that.
    bool serverHasTheLastSave(int timeoutMs = 3000) {
        return processUntil(
            [&] {
                const QByteArray uuid = QUuid::fromString(pm->model().pixelMapFile().uuid()).toRfc4122();
                return !uuid.isEmpty() && server->loadedUuid() == uuid;
            },
            timeoutMs);
    }

    QTemporaryDir dir;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<KeloServerSimHost> host;
    std::unique_ptr<Server> server;
    QString folder;
    std::unique_ptr<ProgramWindow> program;
    // The server's file 001.Show.pmap holding `contexts` (and `sources`).
    void writeShow(const QVariantList& contexts, const QVariantList& sources = {}) {
        QVariantMap doc = pmtest::document(contexts);
        if (!sources.isEmpty()) doc["sources"] = sources;
        doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QFile file(folder + "/001.Show.pmap");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(doc, false));
    }
    PixelMapUI* pm = nullptr;
    KeloObject* kelo = nullptr;
};

}  // namespace pmprogram
