// The map's context menu in the program, live-editing a file of a simulated
// server on loopback: a right click on a fixture shown on the map picks it
// and opens the editor's menu, which stays open across the program's ticks
// and acts on the server's file; over the overview map no menu opens.

#include "app/PixelMapProgram.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>

namespace {

using namespace pmprogram;

}  // namespace

namespace pmmapmenu {

// A click at `at` of the map's viewport, through the window as the display
// server sends it.
void clickMap(PixelMapUI* pm, QPoint at, Qt::MouseButton button) {
    QWidget* viewport = pm->pixelMapView()->viewport();
    QWidget* window = viewport->window();
    QTest::mouseClick(window->windowHandle(), button, {}, viewport->mapTo(window, at));
}

// Where the map shows the middle of the selected context's fixture `index`,
// in its viewport.
QPoint shownAt(PixelMapUI* pm, size_t index) {
    const PmContext* context = pm->model().selectedContext();
    const QRectF bounds =
        PmFixtureGeometry::getBoundsRect(*context->fixtures().at(index), *context, context->drawableContextRect());
    return (bounds.center() - pm->pixelMapView()->visibleDocRect().topLeft()).toPoint();
}

}  // namespace pmmapmenu

TEST(PixelMapMapMenuInTheProgram, ARightClickOnAFixturePicksItAndItsMenuActs) {
    using namespace pmmapmenu;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(47000 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    p.writeShow({pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1, "Art-Net", 20, 50),
                                             pmtest::fixture("Bar3", qint64(0), 10, "Art-Net", 120, 50)}),
                 pmtest::context(qint64(2), {pmtest::fixture("Bar3", qint64(1), 1)})});
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    clickContextTab(pm, 1);
    OmPixelMapView* view = pm->pixelMapView();
    // The map shown: its GL surface has become the viewport.
    ASSERT_TRUE(processUntil(
        [&] { return view->glWidget() && view->viewport() == view->glWidget() && view->glWidget()->isVisible(); },
        5000));
    runFor(300);
    PixelMapModel& model = pm->model();
    ASSERT_EQ(model.selectedContext(), model.contextList().front().get());
    PmFixture* first = model.selectedContext()->fixtures()[0].get();
    PmFixture* second = model.selectedContext()->fixtures()[1].get();
    ASSERT_EQ(pm->fixtureMode(), 1);
    clickMap(pm, shownAt(pm, 0), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return first->mSelected(); }, 3000));
    runFor(300);
    const size_t saves = p.server->payloads(239).size();

    // Over the overview map no menu opens.
    const QPointF mini =
        view->geometryState().miniMapRect.center() - view->visibleDocRect().topLeft();
    clickMap(pm, mini.toPoint(), Qt::RightButton);
    runFor(500);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    clickMap(pm, shownAt(pm, 1), Qt::RightButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(processUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 3000))
        << "no menu";
    EXPECT_EQ(menu->title(), "PixelMap Menu");
    EXPECT_TRUE(second->mSelected());
    EXPECT_FALSE(first->mSelected());
    QTableView* list = pm->tables()->patchListView();
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    runFor(1100);
    ASSERT_TRUE(menu->isVisible()) << "the menu closed on the program's ticks";
    QGuiApplication::primaryScreen()->grabWindow(0).save(artefactPath("pixelmap_map_menu.png"));

    // "Delete Context" > "Delete Context 2", with the mouse.
    QAction* deleteItem = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Delete Context") deleteItem = a;
    ASSERT_TRUE(deleteItem && deleteItem->menu());
    EXPECT_TRUE(menu->actions()[0]->isEnabled()) << menu->actions()[0]->text().toStdString();
    QTest::mouseMove(menu, menu->actionGeometry(deleteItem).center());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(deleteItem).center());
    QMenu* sub = deleteItem->menu();
    ASSERT_TRUE(processUntil([&] { return sub->isVisible(); }, 3000));
    runFor(300);
    ASSERT_EQ(sub->actions().size(), 2);
    QTest::mouseMove(sub, sub->actionGeometry(sub->actions()[1]).center());
    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(sub->actions()[1]).center());
    ASSERT_TRUE(processUntil([&] { return model.contextList().size() == 1; }, 3000));
    EXPECT_EQ(model.undoManager().undoText(), "Delete Context");
    EXPECT_FALSE(menu->isVisible());

    // The server was told and its file holds the first context only.
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > saves; }, 5000));
    ASSERT_TRUE(p.serverHasTheLastSave(5000));
    const QVariantList contexts = savedDocument(model.pixelMapFile().fileName()).value("contexts").toList();
    ASSERT_EQ(contexts.size(), 1);
    EXPECT_EQ(contexts[0].toMap().value("fixtures").toList().size(), 2);

    // Undone with the keys: Context 1 is shown again, and its pane's zoom
    // button zooms to it, not to the source the deletion had shown.
    auto* zoom = pm->findChild<QPushButton*>("zoomToContext");
    ASSERT_NE(zoom, nullptr);
    ASSERT_EQ(model.selectedContext(), nullptr);
    EXPECT_EQ(zoom->text().toStdString(), "zoom to\nsource");
    pressInWindow(*p.program, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return model.contextList().size() == 2; }, 3000));
    runFor(300);
    ASSERT_EQ(model.selectedContext(), model.contextList().front().get());
    EXPECT_TRUE(pm->contextPane()->isVisible());
    EXPECT_EQ(zoom->text().toStdString(), "zoom to\ncontext");
}

KELO_TEST_MAIN_GUI()
