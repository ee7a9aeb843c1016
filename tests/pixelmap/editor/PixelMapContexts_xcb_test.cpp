// The Pixel Map tab's contexts and files: adding, choosing and deleting
// contexts, their source and pane, files that are no document or are
// compressed, and the tab's log panel and auto-place launcher.

#include "graphics/BoundedImageReader.h"
#include "hud/controls/NumberField.h"
#include "hud/views/DTableView.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/session/NSWorkspacePlist.h"
#include "pixelmap/session/PmDesktopEditors.h"
#include "tabbar/TbRolloverButton.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include "pixelmap/PixelMapTabTestSupport.h"
#include "support/AlertProbe.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QAbstractButton>
#include <QTest>
#include <QTimer>

#include <set>

namespace {

// Drives the Pixel Map tab the way a user would, by mouse, keys and the tab's own handlers, then
// compares the model, the undo history and the visible widgets. Several tests count on the
// document the fixture starts with: two contexts under one source tab, with a context selected
// that samples source 0. Work that finishes through the event loop is waited for with
// processUntil, and a predicate that stays false gives an unwanted effect time to show itself.
// Tests that replace the external editor, the desktop query or the exit handler put them back at
// their end, because the replacements refer to the test's local variables or would answer for
// later tests.
KELO_TEMP_DEFAULTS();

// Follows one context from its creation to its deletion. The counts taken first make the later
// checks relative, so the test does not depend on how many contexts the starting document holds.
TEST_F(PixelMapTab, AddsSelectsAndDeletesContexts) {
    PixelMapModel& model = ui_->model();
    const size_t before = model.contextList().size();
    const size_t undoSteps = size_t(model.undoManager().count());
    // Rows of the first context chosen with the mouse: the new context
    // leaves none of them drawn as selected.
    QTableView* list = ui_->tables()->patchListView();
    ASSERT_GE(list->model()->rowCount(), 2);
    // A plain click sets the anchor row and the Shift click extends the selection to the next one,
    // so two rows are selected before the context is added. Without them the empty selection
    // checked afterwards would prove nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      list->visualRect(list->model()->index(1, 1)).center());
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 2);
    ui_->onAddNewContext();
    ASSERT_EQ(model.contextList().size(), before + 1);
    PmContext* added = model.contextList().back().get();
    // The new context goes to the end of the list and becomes the selected one, which is why the
    // fixture table and the count text have nothing selected to show.
    EXPECT_EQ(model.selectedContext(), added);
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(ui_->pixelCountText().endsWith("Selected Fixtures: 0"));
    EXPECT_TRUE(added->fixtures().empty());
    // Adding is a single undo step, however many parts of the model and the tab bar it touches.
    EXPECT_EQ(size_t(model.undoManager().count()), undoSteps + 1);
    EXPECT_EQ(model.undoManager().undoText(), "Add New Context");
    // Its tab carries its colour.
    auto tab = ui_->contextTabView()->selectedTabViewItem();
    ASSERT_TRUE(tab);
    EXPECT_EQ(ui_->tabViewColorForItem(ui_->contextTabView(), tab),
              PixelMapUI::colorForContext(added->unique_id()));
    frame().save(artefactPath("pixelmap_tab_added_context.png"));

    // Selecting through the tab bar.
    const int sources = int(std::max<size_t>(1, model.pixMapSources().size()));
    // Source tabs stand before the context tabs, so the first context's tab has the index that
    // equals the number of source tabs. At least one source tab is shown even when the model lists
    // no source, hence the lower bound of 1. With one source, index 1 is context 1 and index 0 is
    // the source.
    ui_->contextTabView()->selectTabViewItemAtIndex(sources);
    EXPECT_EQ(model.selectedContext(), model.contextList().front().get());
    ui_->contextTabView()->selectTabViewItemAtIndex(0);
    // Showing a source's tab leaves no context selected, so code that uses selectedContext() has
    // to expect null.
    EXPECT_EQ(model.selectedContext(), nullptr);

    // deleteContext counts contexts from one. With two contexts before the addition the list now
    // holds three: 0 and 4 are out of range and refused without a change, while 3 deletes the one
    // just added.
    EXPECT_FALSE(ui_->deleteContext(0));
    EXPECT_FALSE(ui_->deleteContext(int(before) + 2));
    EXPECT_TRUE(ui_->deleteContext(int(before) + 1));
    EXPECT_EQ(model.contextList().size(), before);
    // The merged list is built over all contexts, so a deleted context must not leave null entries
    // behind in it.
    for (PmFixture* f : model.mergedFixList()) EXPECT_NE(f, nullptr);
    EXPECT_EQ(size_t(ui_->contextTabView()->numberOfTabViewItems()), size_t(sources) + before);
    frame();
}

// A context deleted from the canvas's menu while its own tab is shown
// leaves the source's tab and pane shown; the source's tab clicked then
// keeps its pane.
TEST_F(PixelMapTab, DeletingTheShownContextShowsTheSourcesPane) {
    PixelMapModel& model = ui_->model();
    ASSERT_EQ(model.contextList().size(), 2u);
    // The panes are looked up by object name, and findChild gives null for a name that has
    // changed; both are therefore asserted before use.
    auto* sourcePane = ui_->findChild<QWidget*>("sourceConfigPane");
    auto* contextPane = ui_->findChild<QWidget*>("contextPane");
    ASSERT_TRUE(sourcePane && contextPane);
    TbTabBarControl& bar = *ui_->contextTabBar();
    // Clicks the middle of a tab's cell and waits until the tab view shows the item that this cell
    // stands for. The cell is taken before the click, so the comparison does not depend on the bar
    // keeping its cells unchanged. It returns false if the item is not selected in time.
    auto clickTab = [&](size_t index) {
        const auto cell = bar.cells().at(index);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, cell->frame().center().toPoint());
        return processUntil([&] { return ui_->contextTabView()->selectedTabViewItem() == cell->representedObject(); },
                            3000);
    };
    ASSERT_TRUE(clickTab(2));  // the source's tab, then contexts 1 and 2
    // This reference is for use before the delete only; afterwards the list holds one context and
    // has no entry 1.
    PmContext& second = *model.contextList()[1];
    ASSERT_EQ(model.selectedContext(), &second);
    ASSERT_TRUE(processUntil([&] { return contextPane->isVisible() && !sourcePane->isVisible(); }, 3000));

    // "Delete Context" > "Delete Context 2", by mouse.
    QStringList menus;
    // The clicks come from a timer started before the event is sent, so they are still delivered
    // if the menu runs an event loop of its own inside sendEvent.
    QTimer clicks;
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A menu whose title is already noted is left alone, so each one is clicked once although
        // the timer fires every 50 ms. The first popup gets the click on "Delete Context"; once
        // its submenu is the active popup, a later tick finds the new title and clicks "Delete
        // Context 2".
        if (!menu || menus.contains(menu->title())) return;
        menus << menu->title();
        const QString wanted = menu->objectName() == "Delete Context Menu" ? "Delete Context 2" : "Delete Context";
        for (QAction* a : menu->actions())
            if (a->text() == wanted) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    });
    clicks.start(50);
    // Turns a point 10 by 10 inside the second context into a viewport position by taking off the
    // corner of the visible part of the document. No scale is applied, so this relies on the view
    // showing document units one to one.
    const QPoint at = (docOf(second, {10, 10}) - view().visibleDocRect().topLeft()).toPoint();
    // The right button's press, as the window system reports it.
    QContextMenuEvent press(QContextMenuEvent::Mouse, at, view().viewport()->mapToGlobal(at));
    QApplication::sendEvent(view().viewport(), &press);
    // On failure the message lists the menus that were reached, which tells whether the click
    // sequence stopped before the first menu, at it or at the submenu.
    ASSERT_TRUE(processUntil([&] { return model.contextList().size() == 1; }, 5000)) << menus.join(", ").toStdString();
    clicks.stop();
    EXPECT_EQ(model.selectedContext(), nullptr);
    // The tab and the selection have to agree: the source's tab at index 0 is shown and no context
    // is selected. The pane is checked separately because it could lag behind both.
    EXPECT_EQ(ui_->contextTabView()->indexOfTabViewItem(ui_->contextTabView()->selectedTabViewItem().get()), 0);
    EXPECT_TRUE(processUntil([&] { return sourcePane->isVisible(); }, 3000)) << "no pane after the delete";
    EXPECT_FALSE(contextPane->isVisible());

    // The source's tab, clicked while shown, keeps its pane; a context and
    // the source again go back and forth.
    ASSERT_TRUE(clickTab(0));
    EXPECT_TRUE(sourcePane->isVisible());
    ASSERT_TRUE(clickTab(1));
    EXPECT_TRUE(processUntil([&] { return contextPane->isVisible() && !sourcePane->isVisible(); }, 3000));
    ASSERT_TRUE(clickTab(0));
    EXPECT_TRUE(processUntil([&] { return sourcePane->isVisible() && !contextPane->isVisible(); }, 3000));
}

// Contexts added with the tab bar's "+": the tenth brings the previs hint,
// with "OK" and "Cancel"; the eleventh brings nothing.
TEST_F(PixelMapTab, TheTenthContextBringsThePrevisHintOnce) {
    PixelMapModel& model = ui_->model();
    // The probe is set to answer the first alert, number 0, with "Cancel". It must exist before
    // any context is added so that an alert coming too early would be recorded as well.
    AlertProbe alerts({{0, "Cancel"}});
    // Reads the count anew for each click and waits for exactly one more context, so a click that
    // adds none or two fails here.
    auto addContext = [&] {
        const size_t before = model.contextList().size();
        QTest::mouseClick(ui_->contextTabBar()->addTabButton(), Qt::LeftButton);
        return processUntil([&] { return model.contextList().size() == before + 1; }, 3000);
    };
    while (model.contextList().size() < 9) ASSERT_TRUE(addContext());
    // Nine contexts are still below the limit, so no alert may have come; the next addition makes
    // ten, which is "more than 9".
    ASSERT_TRUE(alerts.seen.empty());
    ASSERT_TRUE(addContext());
    // Waits for the answer as well as for the alert, since the record can exist before a button
    // has been chosen.
    ASSERT_TRUE(processUntil([&] { return !alerts.seen.empty() && !alerts.seen[0].chosen.isEmpty(); }, 3000));
    // Sorted because only the set of buttons matters here, not their order.
    QStringList buttons = alerts.seen[0].buttons;
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Cancel", "OK"}));
    EXPECT_TRUE(alerts.seen[0].text.startsWith("There are now more than 9 contexts."));
    ASSERT_TRUE(addContext());
    // The predicate is never true, so this simply runs events for 300 ms and the result is
    // ignored. Without it a second hint that came late would be missed by the count below.
    processUntil([] { return false; }, 300);
    EXPECT_EQ(alerts.seen.size(), 1u);
}

// Each item of "Delete Context" shows its title in white over its own
// context's colour on screen.
TEST_F(PixelMapTab, TheDeleteContextItemsShowTheirOwnContextsColours) {
    PixelMapModel& model = ui_->model();
    while (model.contextList().size() < 3) ui_->onAddNewContext();
    // The menu is built without an event and belongs to the test. The submenu is its child, so it
    // must not be deleted separately and must not be used after the menu is gone.
    std::unique_ptr<QMenu> menu(ui_->menuForEvent(nullptr, false, ui_.get()));
    auto* del = menu->findChild<QMenu*>("Delete Context Menu");
    ASSERT_NE(del, nullptr);
    // popup() returns at once, where exec() would block the test. The waits that follow give the
    // window system time to map the menu and the menu time to paint before the screen is read.
    del->popup(ui_->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(del));
    QTest::qWait(200);
    const QList<QAction*> items = del->actions();
    ASSERT_EQ(size_t(items.size()), model.contextList().size());
    std::set<QRgb> seen;
    for (int i = 0; i < items.size(); ++i) {
        // The screen is grabbed in global coordinates, so the item's rectangle is moved from the
        // menu's own coordinates to the screen's. Reading the screen instead of the widget shows
        // what is really displayed.
        const QRect row(del->mapToGlobal(del->actionGeometry(items[i]).topLeft()), del->actionGeometry(items[i]).size());
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, row.x(), row.y(), row.width(), row.height()).toImage();
        const QColor want = PixelMapUI::colorForContext(model.contextList()[size_t(i)]->unique_id());
        // Over half of the item's pixels have to match its colour: a grab of 200 by 20 has 4000
        // pixels, so at least 2001 must. The rest is left for the title and the edges.
        int hits = 0, white = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The differences of the three channels are added up and must stay below 12. For a
                // wanted 200, 40, 40 a pixel of 203, 44, 38 differs by 3 + 4 + 2 = 9 and counts,
                // while one of 208, 44, 40 differs by 12 and does not.
                if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue()) < 12)
                    ++hits;
                if (c.red() > 220 && c.green() > 220 && c.blue() > 220) ++white;
            }
        // The title in white over the context's colour, as its tab shows it.
        EXPECT_GT(hits, shot.width() * shot.height() / 2) << "item " << i + 1 << " shows " << want.name().toStdString();
        EXPECT_GT(white, 5) << "item " << i + 1;
        seen.insert(want.rgb());
    }
    // The set drops duplicates, so its size equals the number of items only if no two contexts
    // share a colour.
    EXPECT_EQ(seen.size(), size_t(items.size())) << "the contexts have colours of their own";
    del->close();
}

// Three kinds of bad path are refused in turn: one with another suffix, one with unreadable
// content and one that does not exist. The number of contexts is compared to show that the open
// map was left in place.
TEST_F(PixelMapTab, AFileThatIsNoDocumentLeavesTheMapAndSaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.pmap");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a pixel map");
    file.close();
    const size_t contexts = ui_->model().contextList().size();
    EXPECT_FALSE(ui_->applicationOpenFile(dir.filePath("notes.txt")));
    EXPECT_FALSE(ui_->applicationOpenFile(path));
    EXPECT_EQ(ui_->model().contextList().size(), contexts);
    EXPECT_TRUE(ui_->shownAlerts().contains("Invalid Pixel Map"));
    // The box is still visible after applicationOpenFile has returned, so this alert does not
    // block its caller. Hidden boxes are skipped because they stay children of the tab and could
    // carry the same title.
    QMessageBox* invalid = nullptr;
    for (QMessageBox* box : ui_->findChildren<QMessageBox*>())
        if (box->windowTitle() == "Invalid Pixel Map" && box->isVisible()) invalid = box;
    ASSERT_NE(invalid, nullptr);
    EXPECT_TRUE(invalid->informativeText().startsWith("ERROR"));
    EXPECT_EQ(invalid->icon(), QMessageBox::Critical);
    EXPECT_FALSE(ui_->applicationOpenFile(dir.filePath("missing.pmap")));
    EXPECT_EQ(ui_->model().contextList().size(), contexts);
}

// Handing a compressed file to an external editor first rewrites it on disk as plain XML. The test
// replaces the editor and the desktop query, so no real program is started.
TEST_F(PixelMapTab, CompressedFilesGoToTheEditorPlainAndAtomically) {
    QTemporaryDir dir;
    const QString path = dir.filePath("packed.pmap");
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(1), {})});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(doc, true));
    file.close();
    QStringList opened;
    // A copy of the current editor function, not a reference to it; otherwise the assignment below
    // would overwrite what is to be put back.
    auto saved = PixelMapUI::externalEditor();
    PixelMapUI::externalEditor() = [&](const QString& p, const QString&) {
        opened << p;
        return true;
    };
    auto savedQuery = defaultApplicationQuery();
    defaultApplicationQuery() = [](const QString&, const QString&) { return QStringLiteral("editor.desktop"); };
    // The desktop is asked off the main thread, and its answer kept.
    PmDesktopEditors& desktop = PmDesktopEditors::shared();
    // An answer kept from earlier is dropped after the query was replaced, so the one awaited here
    // comes from the replacement.
    desktop.forget();
    desktop.refresh();
    ASSERT_TRUE(processUntil([&] { return desktop.known().has_value(); }, 10000));
    const size_t contexts = ui_->model().contextList().size();
    EXPECT_TRUE(ui_->applicationOpenFile(path, true, false));
    EXPECT_EQ(opened, QStringList{path});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rewritten = file.readAll();
    file.close();
    EXPECT_TRUE(rewritten.startsWith("<?xml"));
    // Starts as true so that the false expected below can only have been written by readPmapData.
    bool compressed = true;
    ASSERT_TRUE(readPmapData(rewritten, &compressed).has_value());
    EXPECT_FALSE(compressed);
    // The rewrite may change the form of the file but not its contents, so the contexts are
    // compared as values rather than as bytes.
    EXPECT_EQ(dictionaryWithPmapData(rewritten)->value("contexts"), doc.value("contexts"));
    // The editor's document is not touched.
    EXPECT_EQ(ui_->model().contextList().size(), contexts);

    // A folder that refuses the rewrite leaves the compressed file whole and
    // no editor opens.
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    const QString lockedPath = locked + "/packed.pmap";
    const QByteArray packed = *pmapDataWithDictionary(doc, true);
    QFile lockedFile(lockedPath);
    ASSERT_TRUE(lockedFile.open(QIODevice::WriteOnly));
    lockedFile.write(packed);
    lockedFile.close();
    // The folder loses its write permission, not the file. On Unix such a folder refuses new files
    // but still lets a writable file in it be overwritten in place, so it is the replacing of the
    // file that gets refused.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    opened.clear();
    const bool refused = !ui_->applicationOpenFile(lockedPath, false, true);
    // Given back before any check can leave the test, because the temporary directory cannot
    // remove files from a folder that is not writable.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(lockedFile.open(QIODevice::ReadOnly));
    // (Running as root the folder cannot refuse; the file is then plain.)
    if (refused) {
        EXPECT_EQ(lockedFile.readAll(), packed);
        EXPECT_TRUE(opened.isEmpty());
    }
    // Something that is no document is refused before anything is written.
    const QString junk = dir.filePath("junk.pmap");
    QFile junkFile(junk);
    ASSERT_TRUE(junkFile.open(QIODevice::WriteOnly));
    junkFile.write("junk");
    junkFile.close();
    EXPECT_FALSE(ui_->applicationOpenFile(junk, true, false));
    // The replacement refers to the local list of opened paths, so it must not outlive this test.
    PixelMapUI::externalEditor() = saved;
    defaultApplicationQuery() = savedQuery;
}

// The handler records the code instead of ending the process, so fatalStartupError returns and its
// alert can be checked. The status starts at -1 to tell "never called" from every expected code.
TEST_F(PixelMapTab, ABrokenBuiltInMapEndsTheProcessWithAFailure) {
    int status = -1;
    PixelMapUI::setExitHandler([&](int code) { status = code; });
    ui_->fatalStartupError("unreadable");
    PixelMapUI::setExitHandler({});
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(ui_->shownAlerts().contains("Software Error"));
}

// The context's "Sample:" menu: offline it offers the global surface and
// says where the mixes and layers come from; choosing a layer moves the
// context to that source in one undo step.
TEST_F(PixelMapTab, TheContextSourceMenuMovesTheContextToALayer) {
    PixelMapModel& model = ui_->model();
    PmContextPane& pane = *ui_->contextPane();
    PmContext* context = model.selectedContext();
    EXPECT_EQ(pane.sourceButton()->text().toStdString(), "\u2699 Global Surface");
    // The caller owns the menu that is built. Separators have no text worth comparing and are
    // written as "-", so their place in the order is checked too.
    std::unique_ptr<QMenu> menu(pane.buildContextSourceMenu());
    QStringList titles;
    for (QAction* a : menu->actions()) titles << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(titles, (QStringList{"Global Surface", "Mixes (Offline.  Please start a live session for list)",
                                   "Layers (Offline.  Please start a live session for list)", "-",
                                   "Automatic Source Dimensions (When In Live Session)"}));
    EXPECT_TRUE(menu->actions()[0]->isChecked());

    // The action's number is the source's id: 0 is the global surface, a positive number a layer
    // and a negative one a mix. So 2 gives "Layer 2" and -1 gives "Mix 1".
    pane.onContextSourceAction(2);
    EXPECT_EQ(context->source_id(), 2);
    ASSERT_NE(model.sourceForId(2), nullptr);
    EXPECT_EQ(model.selectedContext(), context);
    EXPECT_EQ(pane.sourceButton()->text().toStdString(), "\u2699 Layer 2");
    EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
    pane.onContextSourceAction(-1);
    EXPECT_EQ(pane.sourceButton()->text().toStdString(), "\u2699 Mix 1");
    QStringList tabs;
    for (int i = 0; i < ui_->contextTabView()->numberOfTabViewItems(); ++i)
        tabs << ui_->contextTabView()->tabViewItemAtIndex(i)->label();
    // Sources come first, then contexts. Layer 2 has no tab any more since the context moved on to
    // the mix, while the plain "Source" tab remains for the other context.
    EXPECT_EQ(tabs, (QStringList{"Source", "Source Mix 1", "Context 1", "Context 2"}));
    pane.onContextSourceAction(2);
    // The automatic dimensions share the handler with the sources and are told apart by a tag of
    // their own. The flag has to be set on both the context and its source.
    pane.onContextSourceAction(PmContextPane::kAutoDimensionsTag);
    EXPECT_TRUE(context->source_auto());
    EXPECT_TRUE(model.sourceForId(2)->source_auto);
    EXPECT_EQ(model.undoManager().undoText(), "Edit Source Auto Dimensions");
    // Four actions were taken, to layer 2, to mix 1, back to layer 2 and automatic dimensions, so
    // four undo steps lead back to source 0. The context is then read from the model again instead
    // of through the earlier pointer.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.selectedContext()->source_id(), 0);
}

TEST_F(PixelMapTab, TheContextPaneEditsPlaceProtocolAndBackground) {
    PixelMapModel& model = ui_->model();
    PmContext* context = model.selectedContext();
    PmContextPane& pane = *ui_->contextPane();
    ASSERT_TRUE(pane.isVisible());
    EXPECT_EQ(pane.widthField()->value(), 960);
    pane.widthField()->setValue(800);
    // Setting the value from code is followed by the handler, called with the field that changed.
    // The selected context is fetched again afterwards, so the checks do not depend on the old
    // pointer surviving the edit.
    pane.onEditContext(pane.widthField());
    context = model.selectedContext();
    EXPECT_EQ(context->source_rect(), QRectF(0, 0, 800, 1080));
    EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
    // Sizes never reach zero: a 0 typed is refused and the field shows the
    // context's size again.
    const int steps = model.undoManager().count();
    const int subWidth = int(model.selectedContext()->context_size().width());
    // Select all, type and Return go through the field as a user's keys would, so its own refusal
    // of the value is tested and not just the handler's. The undo count shows that a refused value
    // leaves no step behind.
    QTest::keyClick(pane.subWidthField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(pane.subWidthField(), "0");
    QTest::keyClick(pane.subWidthField(), Qt::Key_Return);
    EXPECT_EQ(pane.subWidthField()->text(), QString::number(subWidth));
    EXPECT_EQ(int(model.selectedContext()->context_size().width()), subWidth);
    EXPECT_EQ(model.undoManager().count(), steps);

    const size_t fixtures = context->fixtures().size();
    // The pop-up's index is used as the protocol's constant, so the order of its entries has to
    // follow the constants.
    pane.protocolPopUp()->setCurrentIndex(kPmProtocolSACN);
    pane.onEditContext(pane.protocolPopUp());
    context = model.selectedContext();
    EXPECT_EQ(model.undoManager().undoText(), QStringLiteral("Edit %1 Fixture(s)").arg(fixtures));
    // The change reaches every fixture of the context and the lists by protocol are rebuilt: all
    // of them are now listed under sACN and none under Art-Net. The protocol being viewed follows,
    // or the fixtures would vanish from the tables.
    EXPECT_EQ(model.fixList(kPmProtocolSACN).size(), fixtures);
    EXPECT_TRUE(model.fixList(kPmProtocolArtNet).empty());
    for (const auto& f : context->fixtures()) EXPECT_EQ(f->mProtocol(), "sACN");
    EXPECT_EQ(model.viewingProtocol(), kPmProtocolSACN);

    QTemporaryDir dir;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("wall.png")));
    // Read on the program's pool: a file that is not there changes nothing.
    const int before = model.undoManager().count();
    // The call returns true even for a missing file because it only starts the read. The failure
    // shows later as no change at all, hence the fixed wait of a second before the checks.
    ASSERT_TRUE(pane.importBackgroundImage(dir.filePath("missing.png")));
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(model.undoManager().count(), before);
    EXPECT_TRUE(model.selectedContext()->bgImageName().isEmpty());
    ASSERT_TRUE(pane.importBackgroundImage(dir.filePath("wall.png")));
    ASSERT_TRUE(processUntil([&] { return model.selectedContext()->bgImageName() == "wall.png"; }, 10000));
    EXPECT_EQ(model.undoManager().count(), before + 1);
    const QByteArray stored = model.pixelMapFile().dict().value("bgImages").toMap().value("wall.png").toByteArray();
    // A TIFF file begins with "II" for little-endian or "MM" for big-endian byte order, and either
    // is accepted.
    EXPECT_TRUE(stored.startsWith("II*") || stored.startsWith("MM"));
    // Compressed when Qt's TIFF writer is installed, else the program's own
    // uncompressed form: either reads back as the picture.
    QSize read;
    // The middle of the 40 by 20 picture is sampled, away from its edges.
    EXPECT_EQ(BoundedImageReader::read(stored, &read).pixelColor(20, 10), QColor(Qt::red));
    EXPECT_EQ(read, QSize(40, 20));
    EXPECT_EQ(pane.backgroundPopUp()->currentText(), "wall.png");
    // None, then the unused image is deleted.
    pane.backgroundPopUp()->setCurrentIndex(0);
    pane.onEditContext(pane.backgroundPopUp());
    EXPECT_TRUE(model.selectedContext()->bgImageName().isEmpty());
    // The order matters: an image still used as a background is not unused, so the context has to
    // let go of it before this entry is chosen.
    pane.backgroundPopUp()->setCurrentIndex(4);
    pane.onEditContext(pane.backgroundPopUp());
    EXPECT_FALSE(model.pixelMapFile().dict().value("bgImages").toMap().contains("wall.png"));
    frame().save(artefactPath("pixelmap_tab_context_pane.png"));
}

// Loads three contexts that sample sources 0, 2 and -1, so three source tabs stand before the
// contexts and a mix-up of tab index and context number would show.
TEST_F(PixelMapTab, ANewContextIsSelectedAlsoWithSeveralSources) {
    PixelMapModel& model = ui_->model();
    QVariantMap layer = pmtest::context(qint64(7), {}, 0, 2);
    QVariantMap mix = pmtest::context(qint64(8), {}, 0, -1);
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(1), {}), layer, mix});
    // An empty string means the document was loaded; anything else is the error's text.
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    ASSERT_EQ(model.pixMapSources().size(), 3u);
    ui_->selectContextNum(2, true);
    ui_->onAddNewContext();
    ASSERT_EQ(model.contextList().size(), 4u);
    EXPECT_EQ(model.selectedContext(), model.contextList().back().get());
    auto tab = ui_->contextTabView()->selectedTabViewItem();
    ASSERT_TRUE(tab);
    // The identifier is the context's number counted from one, not the tab's position, which the
    // source tabs push further along.
    EXPECT_EQ(tab->identifier().toInt(), 4);
}

// The tab's log panel: its button opens the history above the map, and a
// warning from an edit lands there as a row of its own.
TEST_F(PixelMapTab, TheLogPanelShowsTheEditorsMessages) {
    KlLogUI* panel = ui_->klLogUI();
    ASSERT_NE(panel, nullptr);
    QTableView* history = panel->historyTable();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(ui_->logButton()->isVisible());
    EXPECT_FALSE(history->isVisible());
    ui_->logButton()->click();
    EXPECT_TRUE(history->isVisible());
    EXPECT_TRUE(ui_->logButton()->isChecked());

    // A click in the other context while placing is refused with a warning.
    PixelMapModel& model = ui_->model();
    PmFixtureBox& box = *ui_->fixtureBox();
    box.setSelectedProfileTitle("Bar3");
    box.onAddPixelFixture(true);
    ASSERT_EQ(ui_->fixtureMode(), 0);
    // The point is converted from this context's coordinates to the document's, which puts the
    // click inside a context other than the one that is receiving the fixture.
    PmContext& other = *model.contextList()[1];
    const QPointF outside = docOf(other, QPointF(40, 40));
    mouse(QEvent::MouseButtonPress, outside);
    mouse(QEvent::MouseButtonRelease, outside);
    QAbstractItemModel* rows = history->model();
    // Asserted before the last row is read, since an empty table would give the index -1. New
    // messages are added at the end, and column 1 holds their text.
    ASSERT_GT(rows->rowCount(), 0);
    EXPECT_EQ(rows->index(rows->rowCount() - 1, 1).data().toString().toStdString(),
              "Warning: Fixture must be placed inside selected context");
    ui_->grab().save(artefactPath("pixelmap_tab_log_panel.png"));
    // The Clear button in the history's corner empties it.
    QAbstractButton* clear = panel->clearLogButton();
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(rows->rowCount(), 0);
    // The stored messages are checked besides the table's rows, since clearing only the view would
    // let the old messages return.
    EXPECT_TRUE(panel->logMessages().isEmpty());
    ui_->logButton()->click();
    EXPECT_FALSE(history->isVisible());
}

// The camera auto-place from the map's menu: without a server of 5.6 or
// later the item is disabled and the launcher says why in the system's words.
TEST_F(PixelMapTab, AutoPlaceIsRefusedWithTheReasonWithoutASuitableServer) {
    PmContext& context = *ui_->model().selectedContext();
    // A fixture is selected first so that a missing selection cannot be the reason for the
    // refusal. The flag is set in the model directly, so the tables have to be told to read it
    // again.
    context.fixtures()[0]->setMSelected(true);
    ui_->refreshTableSelection();
    EXPECT_EQ(ui_->autoPlaceFailureMessage().toStdString(), "Fixture Auto-Place requires Kelo v5.6 or later");
    std::unique_ptr<QMenu> menu(ui_->menuForEvent(nullptr, false, ui_.get()));
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Fixture Auto-Place") item = a;
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    // The probe has to be in place before the dialog is asked for: the alert is already recorded
    // when the call returns, so there is no later moment to answer it.
    AlertProbe probe({{0, "OK"}});
    ui_->runFixtureDialog(PixelMapUI::kAutoPlaceDialog);
    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_EQ(probe.seen[0].text.toStdString(), "Cannot Open Fixture Auto-Place");
    EXPECT_EQ(probe.seen[0].informative.toStdString(), "Fixture Auto-Place requires Kelo v5.6 or later");
    EXPECT_EQ(probe.seen[0].buttons, QStringList{"OK"});
}

}  // namespace

KELO_TEST_MAIN_GUI()
