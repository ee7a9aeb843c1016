// The Outputs tab's rows as an operator works them, against a simulated
// server on loopback with the program's tick and the server link running:
// keys and clicks go to the focused widget, and each edit is given more
// than a second of ticks before Return. What the server received is checked.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloStatusLine.h"
#include "app/OutputsOperatorSteps.h"
#include "app/TypedSums.h"
#include "hud/cells/HUDPopUpButtonCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDComboBox.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/HUDSlider.h"
#include "hud/views/OverlayView.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixMenus.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsUI.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"
#include "support/DecimalCommaLocale.h"
#include "support/HudButtonLook.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QWindow>

#include <cmath>

namespace {

// A click on an empty corner of the map. The map takes its drawing
// viewport when first shown, which may come after the rows: the viewport
// is looked up at the click, not kept from before.
void clickEmptyMap(KlMixBaseUI* outputs) {
    QWidget* map = outputs->mapView()->viewport();
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(map->width() - 10, map->height() - 10));
}

// A second output beside the first, on display 2.
QVariantMap sideOutput() {
    QVariantMap side = OutputsProgram::mainOutput("1920,0,1920,1080");
    side.insert("name", "Side");
    side.insert("screen_index", "2");
    side.insert("unique_ui_color_id", "2");
    return side;
}

TEST(OutputsOperator, RowsStayEditableWhileTheServerIsPolled) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Desk", 0x7F0C0011,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    // A still server rebuilds nothing.
    QSignalSpy rebuilt(outputs, &KlMixBaseUI::outputListRebuilt);
    runFor(2000);
    EXPECT_EQ(rebuilt.count(), 0);

    // The name: typed, kept through the ticks, sent on Return.
    QPointer<MixItemField> name = outputs->rows()[0]->toName();
    typeIntoField(name, "Stage");
    ASSERT_FALSE(name.isNull());
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->text(), "Stage");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return p.serverMix("001").value("name").toString() == "Stage"; }, 5000))
        << p.serverMix("001").value("name").toString().toStdString();

    // Origin, size and rotation the same way; Tab walks within the row.
    typeIntoField(outputs->rows()[0]->toOriginX(), "400");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    typeIntoField(outputs->rows()[0]->toWidth(), "1280");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "001") == "400,0,1280,1080"; }, 5000))
        << serverRectOf(p, "001").toStdString();
    typeIntoField(outputs->rows()[0]->toRotation(), "90");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return p.serverMix("001").value("mix_rotation").toDouble() == 90; }, 5000));
    QWidget* from = outputs->rows()[0]->toOriginX();
    QTest::mouseClick(from, Qt::LeftButton, {}, QPoint(5, from->height() / 2));
    QTest::keyClick(focusedWidget(), Qt::Key_Tab);
    runFor(600);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_NE(QApplication::focusWidget(), from);
    EXPECT_TRUE(outputs->rows()[0]->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(focusedWidget(), Qt::Key_Escape);

    // The display pop-up and the gear menu stay open across the ticks.
    HUDPopUpButton* display = outputs->rows()[0]->toOutputPopup();
    QTest::mouseClick(display, Qt::LeftButton, {}, QPoint(10, display->height() / 2));
    ASSERT_TRUE(processUntil([&] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    QPointer<QWidget> popUp = QApplication::activePopupWidget();
    runFor(1200);
    EXPECT_FALSE(popUp.isNull());
    EXPECT_TRUE(popUp && popUp->isVisible());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(processUntil([&] { return QApplication::activePopupWidget() == nullptr; }, 2000));
    HUDButton* gear = outputs->rows()[0]->toGearButton();
    QTest::mouseClick(gear, Qt::LeftButton, {}, QPoint(gear->width() / 2, gear->height() / 2));
    ASSERT_TRUE(processUntil([&] { return outputs->gearMenu() && outputs->gearMenu()->isVisible(); }, 2000));
    runFor(1200);
    EXPECT_TRUE(outputs->gearMenu() && outputs->gearMenu()->isVisible());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
}

// Where a mix's offset puts it, as the server holds it ("" is none).
QPointF offsetOf(const OutputsProgram& p, const char* key) {
    const QStringList xy = p.serverMix(key).value("mix_offset").toString().split(',');
    return QPointF(xy.value(0).toDouble(), xy.value(1).toDouble());
}

// Turning an output away and back, through a turn held at a whole one,
// brings its sub-mix back where it was, on the server too; half-way the
// sub-mix is where the turn takes it, though that is past the surface.
TEST(OutputsOperator, TurningAnOutputAwayAndBackKeepsItsChildren) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const QVariantMap side = sideOutput();
    // Beside its output, as the demo's backdrop is.
    const QVariantMap backdrop{{"name", "Backdrop"},
                               {"rect", "1920,0,1920,1080"},
                               {"parent", "2"},
                               {"unique_ui_color_id", "3"}};
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Turns", 0x7F0C0017,
                     {{"001", OutputsProgram::mainOutput()}, {"002", side}, {"003", backdrop}});
    ASSERT_TRUE(openWithRows(p, 2));
    const auto turn = [&](const char* typed, double held) {
        MixItemView* row = p.outputs->rows()[1];
        ASSERT_EQ(row->mixIndex(), 2);
        typeIntoField(row->toRotation(), typed);
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
        ASSERT_TRUE(processUntil(
            [&] { return p.serverMix("002").value("mix_rotation").toDouble() == held; }, 5000))
            << typed;
    };
    turn("90", 90);
    // A quarter turn about the output's centre: the sub-mix's centre, 1920
    // to its right, goes 1920 below or above it.
    const auto sub = [] { return MixRectangle::mixRectangleAtIndex(3); };
    ASSERT_NE(sub(), nullptr);
    const QPointF centre = MixRectangle::mixRectangleAtIndex(2)->worldrect().center();
    const QPointF away = sub()->mix_world_bounds().center() - centre;
    EXPECT_EQ(away.x(), 0);
    EXPECT_EQ(std::abs(away.y()), 1920);
    ASSERT_TRUE(processUntil([&] { return offsetOf(p, "003") == sub()->mix_offset(); }, 5000));
    EXPECT_NE(offsetOf(p, "003"), QPointF());
    turn("400", 360);
    turn("0", 0);
    ASSERT_TRUE(processUntil([&] { return offsetOf(p, "003") == sub()->mix_offset(); }, 5000));
    EXPECT_EQ(offsetOf(p, "003"), QPointF());
    // What is left of the turns' rounding is no "-0.0" for the server.
    const QString offset = p.serverMix("003").value("mix_offset").toString();
    EXPECT_FALSE(offset.contains('-')) << offset.toStdString();
    EXPECT_EQ(p.serverMix("003").value("rect").toString(), "1920,0,1920,1080");
    EXPECT_EQ(sub()->mix_world_bounds(), QRectF(3840, 0, 1920, 1080));
}

// A typo in a row's number field is refused: the status line says why, the
// field shows the stored value again, nothing reaches the server and no
// undo step is made. Arithmetic still goes through.
TEST(OutputsOperator, RowNumberTyposAreRefusedAndSaid) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const QVariantMap second = sideOutput();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Typos", 0x7F0C0014,
                     {{"001", OutputsProgram::mainOutput()}, {"002", second}});
    ASSERT_TRUE(openWithRows(p, 2));
    MixItemView* row = p.outputs->rows()[1];
    ASSERT_EQ(row->mixIndex(), 2);
    struct Case {
        MixItemField* field;
        const char* typed;
        QString shown;
        const char* said;
    };
    const Case cases[] = {
        {row->toOriginX(), "1920a", "1920", "Origin X: '1920a' is not a number."},
        {row->toOriginX(), "12abc", "1920", "Origin X: '12abc' is not a number."},
        {row->toOriginY(), "abc", "0", "Origin Y: 'abc' is not a number."},
        {row->toWidth(), "abc", "1920", "Width: 'abc' is not a number."},
        {row->toWidth(), "99999", "1920", "Width: '99999' is outside 1 to 16384."},
        {row->toHeight(), "1e400", "1080", "Height: '1e400' is outside 1 to 16384."},
        {row->toRotation(), "nan", QString("0") + QChar(0x00B0), "Rotation: 'nan' is not a finite number."},
    };
    const int steps = KlOutputsIFDEFs::undoManager()->count();
    const uint64_t setsBefore = p.sim.counters(0).setPrefRequests;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        typeIntoField(c.field, c.typed);
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
        runFor(1000);
        EXPECT_EQ(p.program->window->statusLine()->text(), c.said);
        EXPECT_EQ(c.field->text(), c.shown);
        EXPECT_EQ(serverRectOf(p, "002"), "1920,0,1920,1080");
    }
    // 300 digits pasted are quoted by their start and end: the refusal
    // stays one line inside the window.
    typeIntoField(row->toOriginX(), QString(300, u'7'));
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    runFor(1000);
    const KeloStatusLine* status = p.program->window->statusLine();
    EXPECT_EQ(status->text(), "Origin X: '" + QString(24, u'7') + QChar(0x2026) + QString(12, u'7') +
                                  "' is outside -8192 to 24576.");
    EXPECT_LT(status->fontMetrics().horizontalAdvance(status->text()), p.program->window->width() / 2);
    EXPECT_EQ(row->toOriginX()->text(), "1920");
    EXPECT_EQ(p.sim.counters(0).setPrefRequests, setsBefore);
    EXPECT_EQ(KlOutputsIFDEFs::undoManager()->count(), steps);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* note = qobject_cast<QMessageBox*>(w)) {
            EXPECT_FALSE(note->isVisible()) << note->text().toStdString();
        }
    }

    typeIntoField(row->toOriginX(), "1000+900");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "002") == "1900,0,1920,1080"; }, 5000))
        << serverRectOf(p, "002").toStdString();
    EXPECT_EQ(KlOutputsIFDEFs::undoManager()->count(), steps + 1);
}

// A text typed into a row's origin means one number in either locale, sent
// to the server as that number, or is refused and said, the server keeping
// what it held: never a typo read as 0 or with the other locale's point.
TEST(OutputsOperator, RowFieldsReadTypedSumsAsOneNumberOrRefuseThem) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Row Sums", 0x7F0C001B,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    MixItemView* row = p.outputs->rows()[0];
    const QLocale before;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    const auto originX = [&] { return serverRectOf(p, "001").split(',').value(0).toDouble(); };
    for (const char* locale : kTypedSumLocales) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        for (const TypedSum& sum : typedSums("7", 7, "20000+5000", 25000)) {
            SCOPED_TRACE(std::string(locale) + " " + sum.typed);
            // A row holds whole pixels.
            std::optional<double> meant = sum.meaning(locale);
            if (meant) meant = std::round(*meant);
            const bool taken = meant && *meant >= -8192 && *meant <= 24576;
            const double held = originX();
            typeIntoField(row->toOriginX(), sum.typed);
            QTest::keyClick(focusedWidget(), Qt::Key_Return);
            if (taken) {
                ASSERT_TRUE(processUntil([&] { return originX() == *meant; }, 5000))
                    << serverRectOf(p, "001").toStdString();
                EXPECT_EQ(serverRectOf(p, "001").section(',', 1), "0,1920,1080");
            } else {
                runFor(1000);
                EXPECT_EQ(originX(), held);
                EXPECT_TRUE(p.program->window->statusLine()->text().startsWith(
                    QStringLiteral("Origin X: '%1'").arg(sum.typed)))
                    << p.program->window->statusLine()->text().toStdString();
            }
        }
    }
}

// The Mixes tab: a refusal said on the status line goes once a value is
// taken, as in the Outputs tab, rather than standing beside it for seconds.
TEST(OutputsOperator, MixesRowRefusalLeavesTheStatusLineOnceAValueIsTaken) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Mix Refusal", 0x7F0C001C,
                     {{"001", OutputsProgram::mainOutput()},
                      {"002", QVariantMap{{"name", "Stage"}, {"rect", "0,0,960,1080"},
                                          {"unique_ui_color_id", "2"}}}});
    ASSERT_TRUE(openWithRows(p, 1));
    p.program->remote.selectTab(KeloMainWindow::kMixesTab);
    KlMixBaseUI* mixes = KlMixUI::instance();
    ASSERT_TRUE(processUntil([&] { return mixes->rows().size() == 2; }, 5000));
    // Edits go by where the map has drawn the mix.
    ASSERT_TRUE(processUntil(
        [&] { return mixes->mapViewItems().size() == 2 && mixes->mapViewItems()[1]->didDraw(0) != 0; },
        5000));
    MixItemView* stage = mixes->rows()[1];
    ASSERT_EQ(stage->mixIndex(), 2);
    const KeloStatusLine* status = p.program->window->statusLine();
    typeIntoField(stage->toOriginX(), "1e9");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return status->text() == "Origin X: '1e9' is outside -8192 to 24576."; }, 2000))
        << status->text().toStdString();
    // The rows may have been made again since.
    ASSERT_EQ(mixes->rows().size(), 2u);
    typeIntoField(mixes->rows()[1]->toOriginX(), "5");
    clickEmptyMap(mixes);
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "002") == "5,0,960,1080"; }, 5000))
        << serverRectOf(p, "002").toStdString();
    EXPECT_TRUE(processUntil([&] { return status->text().isEmpty(); }, 1000))
        << status->text().toStdString();
}

// A value typed into a row and left by a click on another row's field or on
// the map is sent as Return sends it; a typo left so is refused, and the
// field shows the stored value again rather than the typo.
TEST(OutputsOperator, RowFieldsLeftByAClickSendWhatTheyShow) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const QVariantMap second = sideOutput();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Leave", 0x7F0C0019,
                     {{"001", OutputsProgram::mainOutput()}, {"002", second}});
    ASSERT_TRUE(openWithRows(p, 2));
    const auto row = [&](int i) { return p.outputs->rows()[size_t(i)]; };

    typeIntoField(row(1)->toOriginY(), "100");
    QTest::mouseClick(row(0)->toOriginX(), Qt::LeftButton, {}, row(0)->toOriginX()->rect().center());
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "002") == "1920,100,1920,1080"; }, 5000))
        << serverRectOf(p, "002").toStdString();

    typeIntoField(row(0)->toWidth(), "1280");
    clickEmptyMap(p.outputs);
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "001") == "0,0,1280,1080"; }, 5000))
        << serverRectOf(p, "001").toStdString();

    const uint64_t setsBefore = p.sim.counters(0).setPrefRequests;
    typeIntoField(row(1)->toOriginX(), "12abc");
    clickEmptyMap(p.outputs);
    runFor(1000);
    EXPECT_EQ(p.program->window->statusLine()->text(), "Origin X: '12abc' is not a number.");
    EXPECT_EQ(row(1)->toOriginX()->text(), "1920");
    runFor(1000);
    EXPECT_EQ(row(1)->toOriginX()->text(), "1920");
    EXPECT_EQ(p.sim.counters(0).setPrefRequests, setsBefore);
    EXPECT_EQ(serverRectOf(p, "002"), "1920,100,1920,1080");
}

// Another window taking the keyboard for a while is no end of an edit: the
// value typed before is still sent when the operator comes back and leaves
// the field by a click.
TEST(OutputsOperator, RowFieldKeepsItsEditWhileAnotherWindowHasTheKeys) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Away", 0x7F0C001A,
                     {{"001", OutputsProgram::mainOutput()}, {"002", sideOutput()}});
    ASSERT_TRUE(openWithRows(p, 2));
    const auto row = [&](int i) { return p.outputs->rows()[size_t(i)]; };
    typeIntoField(row(1)->toOriginY(), "100");

    QWidget other;
    other.setGeometry(40, 40, 200, 100);
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 3000));
    runFor(600);
    EXPECT_EQ(row(1)->toOriginY()->text().toStdString(), "100");

    typeIntoField(row(0)->toOriginX(), "0");
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "002") == "1920,100,1920,1080"; }, 5000))
        << serverRectOf(p, "002").toStdString();
}

// A server slow to store what it was sent keeps answering polls with its
// old "mixes" for a while: an output just added must survive those replies.
TEST(OutputsOperator, AddedOutputSurvivesAStalePoll) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Slow", 0x7F0C0014, {});
    ASSERT_TRUE(openWithRows(p, 0));
    KlMixBaseUI* outputs = p.outputs;
    runFor(1000);
    ASSERT_TRUE(outputs->rows().empty());
    p.sim.setStoreDelay(0, 1500);
    outputs->editOutputsButtons()->setSelectedSegment(0);
    QMenu* menu = outputs->services().lastMenu();
    ASSERT_NE(menu, nullptr);
    QAction* addOne = itemTagged(menu, KlMixMenus::kAddOne);
    ASSERT_NE(addOne, nullptr);
    menu->close();
    addOne->trigger();
    ASSERT_EQ(outputs->rows().size(), 1u);
    // Polls go out every second; the store lands after 1.5 s.
    bool kept = true;
    processUntil([&] {
        kept = kept && MixRectangle::mixRectangleAtIndex(1) != nullptr && outputs->rows().size() == 1;
        return false;
    }, 3500);
    EXPECT_TRUE(kept);
    EXPECT_FALSE(p.serverMix("001").isEmpty());
    runFor(1500);
    EXPECT_NE(MixRectangle::mixRectangleAtIndex(1), nullptr);
    EXPECT_EQ(outputs->rows().size(), 1u);
}

// A row's pop-up opened with a click and worked with the keys while the
// ticks run: the current item is highlighted on the screen, Up and Down move
// the highlight from there, Return sends the highlighted item and Esc sends
// nothing. Down used to start from no item and land on the first.
TEST(OutputsOperator, RowPopUpsChooseTheHighlightedItem) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Keys", 0x7F0C0017,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] {
        return outputs->rows()[0]->toOutputPopup()->cell()->numberOfItems() > 2 &&
               outputs->rows()[0]->toOutputPopup()->cell()->itemAtIndex(2).title.contains("Sim Display 2");
    }, 10000));

    // Opens the pop-up with a click, presses the keys with the ticks
    // running between (a second before Return or Esc) and gives back the
    // item highlighted before that last key.
    const auto work = [&](HUDPopUpButton* popUp, const QString& shot, std::initializer_list<Qt::Key> keys) {
        QTest::mouseClick(popUp, Qt::LeftButton, {}, QPoint(10, popUp->height() / 2));
        EXPECT_TRUE(processUntil([&] { return popUp->menu() && popUp->menu()->isVisible(); }, 2000));
        QPointer<QMenu> menu = popUp->menu();
        QString highlighted;
        if (!menu) return highlighted;
        runFor(600);
        // The current item is where the keys start, and shows so.
        EXPECT_TRUE(menu->activeAction() && menu->activeAction()->text() == popUp->currentText())
            << (menu->activeAction() ? menu->activeAction()->text().toStdString() : "no highlight");
        for (Qt::Key key : keys) {
            if (key == Qt::Key_Return || key == Qt::Key_Escape) {
                runFor(1000);
                EXPECT_TRUE(menu && menu->isVisible());
                if (!menu) return highlighted;
                highlighted = menu->activeAction() ? menu->activeAction()->text() : QString();
                const QImage screen = screenImage(*menu);
                EXPECT_TRUE(screen.save(artefactPath(shot)));
                // The highlight stands out from the items above and below
                // (the program's dark theme lights it by about 16 greys).
                if (QAction* active = menu->activeAction()) {
                    const int at = int(menu->actions().indexOf(active));
                    const int lit = meanGrey(screen, menu->actionGeometry(active));
                    for (int other : {at - 1, at + 1})
                        if (other >= 0 && other < menu->actions().size()) {
                            const QRect near = menu->actionGeometry(menu->actions()[other]);
                            EXPECT_GT(std::abs(lit - meanGrey(screen, near)), 10) << shot.toStdString();
                        }
                }
            }
            // Delivered to the window with the keyboard, as the X server
            // does, so that the program's own routing picks the receiver.
            QWindow* keyboard = QGuiApplication::focusWindow();
            EXPECT_TRUE(keyboard && keyboard == menu->windowHandle());
            if (!keyboard) return highlighted;
            QTest::keyClick(keyboard, key);
            runFor(250);
        }
        EXPECT_TRUE(processUntil([&] { return QApplication::activePopupWidget() == nullptr; }, 2000));
        return highlighted;
    };

    const QString display2 = "2: Sim Display 2 ( 1920 x 1080 ) @ 60 Hz";
    EXPECT_EQ(work(outputs->rows()[0]->toOutputPopup(), "KeloVerozoOutputsDisplayByKeys.png",
                   {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return})
                  .toStdString(),
              display2.toStdString());
    EXPECT_TRUE(processUntil([&] { return p.serverMix("001").value("screen_index").toString() == "2"; }, 5000))
        << p.serverMix("001").value("screen_index").toString().toStdString();
    EXPECT_TRUE(processUntil([&] { return outputs->rows()[0]->toOutputPopup()->currentText() == display2; }, 5000));

    EXPECT_EQ(work(outputs->rows()[0]->toMasteringPopup(), "KeloVerozoOutputsMasteringByKeys.png",
                   {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return})
                  .toStdString(),
              "Output Master 2");
    EXPECT_TRUE(processUntil([&] { return p.serverMix("001").value("master_num").toString() == "2"; }, 5000))
        << p.serverMix("001").value("master_num").toString().toStdString();

    EXPECT_EQ(work(outputs->rows()[0]->toOrientation(), "KeloVerozoOutputsOrientationByKeys.png",
                   {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return})
                  .toStdString(),
              "top-bottom");
    EXPECT_TRUE(processUntil([&] { return p.serverMix("001").value("screen_orientation").toString() == "2"; }, 5000))
        << p.serverMix("001").value("screen_orientation").toString().toStdString();

    // Esc: the highlight moved, nothing chosen, nothing sent.
    const uint64_t setsBefore = p.sim.counters(0).setPrefRequests;
    work(outputs->rows()[0]->toOutputPopup(), "KeloVerozoOutputsDisplayEscape.png", {Qt::Key_Up, Qt::Key_Escape});
    runFor(1000);
    EXPECT_EQ(p.sim.counters(0).setPrefRequests, setsBefore);
    EXPECT_EQ(p.serverMix("001").value("screen_index").toString(), "2");
    EXPECT_EQ(outputs->rows()[0]->toOutputPopup()->currentText(), display2);
}

// The surface labels were cut ("window sca") and the display pop-up
// squeezed its title until letters overlapped ("Sim Dsplay 1"): each text
// of the panel must have the room its font needs.
TEST(OutputsOperator, LabelsAndDisplayNamesShowWhole) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Texts", 0x7F0C0016,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    HUDPopUpButton* display = p.outputs->rows()[0]->toOutputPopup();
    ASSERT_TRUE(processUntil([&] { return display->currentText().contains("Sim Display 1"); }, 10000))
        << display->currentText().toStdString();
    runFor(600);
    int labels = 0;
    for (QLabel* label : p.outputs->getBaseView()->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap() || label->text().contains('\n'))
            continue;
        ++labels;
        // The grid can give a label its width and still lay the next control
        // over its end.
        QRect text = label->geometry();
        text.setWidth(label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_GE(label->contentsRect().width(), text.width()) << label->text().toStdString();
        for (QObject* o : label->parentWidget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && w != label && w->isVisible() && !w->isWindow()) {
                EXPECT_FALSE(w->geometry().intersects(text))
                    << label->text().toStdString() << " under " << w->objectName().toStdString();
            }
        }
    }
    EXPECT_GE(labels, 6);
    display->update();
    runFor(300);
    const HUDPopUpButtonCell* cell = display->cell();
    EXPECT_EQ(cell->lastTitle().string(), display->currentText());
    EXPECT_GE(cell->lastTitleRect().width() + 0.5, QFontMetricsF(cell->font()).horizontalAdvance(display->currentText()))
        << display->currentText().toStdString() << " in a pop-up " << display->width() << " wide";
}

// In a decimal-comma locale the field reads the operator's notation and the
// server gets C notation: a turn of an output moves its sub-mix by an offset
// the server can read, the tab reads the same back, and an edit elsewhere
// sends the mixes with the turn and the offset kept.
TEST(OutputsOperator, ATurnInADecimalCommaLocaleReachesTheServerInCNotation) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    KELO_IN_DECIMAL_COMMA_LOCALE(german);
    const QVariantMap backdrop{{"name", "Backdrop"},
                               {"rect", "1920,0,1920,1080"},
                               {"parent", "2"},
                               {"unique_ui_color_id", "3"}};
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Komma", 0x7F0C0018,
                     {{"001", OutputsProgram::mainOutput()}, {"002", sideOutput()}, {"003", backdrop}});
    ASSERT_TRUE(openWithRows(p, 2));
    MixItemView* row = p.outputs->rows()[1];
    ASSERT_EQ(row->mixIndex(), 2);
    typeIntoField(row->toRotation(), "10");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return p.serverMix("002").value("mix_rotation").toString() == "10"; }, 5000))
        << p.serverMix("002").value("mix_rotation").toString().toStdString();
    const auto sub = [] { return MixRectangle::mixRectangleAtIndex(3); };
    ASSERT_NE(sub(), nullptr);
    ASSERT_NE(sub()->mix_offset(), QPointF());
    const QString sent = p.serverMix("003").value("mix_offset").toString();
    // Two numbers, each with its point: "29.2,333.4", not "29,2,333,4".
    static const QRegularExpression twoNumbers(QStringLiteral("^-?\\d+\\.\\d,-?\\d+\\.\\d$"));
    EXPECT_TRUE(twoNumbers.match(sent).hasMatch()) << sent.toStdString();
    // The server holds the offset to a tenth.
    const QPointF held = offsetOf(p, "003") - sub()->mix_offset();
    EXPECT_LE(std::abs(held.x()) + std::abs(held.y()), 0.1) << sent.toStdString();

    // Ticks read the server's mixes back: the row still shows the turn.
    runFor(2000);
    row = rowOf(p.outputs, 2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->toRotation()->text(), QString("10") + QChar(0x00B0));
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(2)->mix_rotation(), 10.0f);

    // An edit of another output keeps the turn and the offset at the server.
    typeIntoField(rowOf(p.outputs, 1)->toOriginY(), "1");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "001") == "0,1,1920,1080"; }, 5000))
        << serverRectOf(p, "001").toStdString();
    EXPECT_EQ(p.serverMix("002").value("mix_rotation").toString(), "10");
    EXPECT_EQ(p.serverMix("003").value("mix_offset").toString(), sent);
}

}  // namespace

KELO_TEST_MAIN_GUI()
