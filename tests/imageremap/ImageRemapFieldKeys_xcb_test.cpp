// The Image Remap tab's keys and the preview's gestures in the program
// against a simulated server: Return moving on as Tab does, round each
// box's fields, with what was typed reaching the server; a pinch, a
// trackpad's scrolls and its glide, and a mouse wheel on the preview; the
// preview's zoom kept while screens are chosen and values typed, and fitted
// when the first document read from a server replaces a file's.

#include "imageremap/ImageRemapMixes.h"
#include "imageremap/openGLview.h"
#include "support/ImageRemapProgramFixture.h"
#include "support/KeyEvents.h"
#include "support/OperatorInput.h"

#include <QFile>
#include <QNativeGestureEvent>
#include <QPointingDevice>

namespace {

class ImageRemapFieldKeys : public ImageRemapProgram {
protected:
    QString focusName() {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QStringLiteral("none");
    }
    void activate() {
        program->window->activateWindow();
        QApplication::setActiveWindow(program->window);
    }
    void clickInto(const char* name) {
        auto* field = child<QLineEdit>(name);
        activate();
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000)) << name;
    }
    // The names the keyboard visits, `key` pressed `count` times, blank-separated.
    std::string walk(Qt::Key key, int count, Qt::KeyboardModifiers modifiers = {}) {
        QStringList visited;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(focusedWidget(), key, modifiers);
            processUntil([] { return false; }, 50);
            visited << focusName();
        }
        return visited.join(' ').toStdString();
    }
};

// Return committed the field and stayed in it, and Tab followed the order
// the fields were made in: top before left, the depth between the
// rectangles and the centre, and on into the rest of the window. A column
// of values is typed now with Return after each, round the screen box.
TEST_F(ImageRemapFieldKeys, ReturnMovesOnRoundTheScreenBox) {
    selectInOutline("[0] Left");
    const QStringList round{"toActTop",   "toActWidth",  "toActHeight", "toTexLeft",  "toTexTop",
                            "toTexWidth", "toTexHeight", "toTexCntrX",  "toTexCntrY", "toActLeft"};
    clickInto("toActLeft");
    // Unchanged fields are passed by and send nothing.
    const size_t edits = editsServed();
    EXPECT_EQ(walk(Qt::Key_Tab, 10), round.join(' ').toStdString());
    EXPECT_EQ(walk(Qt::Key_Backtab, 2), "toTexCntrY toTexCntrX");
    EXPECT_EQ(walk(Qt::Key_Tab, 2, Qt::ShiftModifier), "toTexHeight toTexWidth");
    processUntil([] { return false; }, 600);
    EXPECT_EQ(editsServed(), edits);

    clickInto("toActLeft");
    QTest::keyClick(focusedWidget(), Qt::Key_A, Qt::ControlModifier);
    const char* typed[] = {"44", "45", "300", "120", "10", "20", "330", "140", "12.5", "7"};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(typed[i]);
        // The next field is ready to be typed over.
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->selectedText(), field->text());
        QTest::keyClicks(field, typed[i]);
        processUntil([] { return false; }, 1100);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(focusName(), round[i]);
    }
    ASSERT_TRUE(processUntil(
        [&] {
            const QVariantMap s = servedScreen(0, 0);
            return s.value("activeRect") == "{{44, 45}, {300, 120}}" &&
                   s.value("texRect") == "{{10, 20}, {330, 140}}" &&
                   s.value("tcentre") == "{12.5, 7}";
        },
        8000))
        << servedScreen(0, 0).value("activeRect").toString().toStdString() << " "
        << servedScreen(0, 0).value("texRect").toString().toStdString() << " "
        << servedScreen(0, 0).value("tcentre").toString().toStdString();
    shot("ReturnRound");

    // A vertex screen has no rectangles: the round is its texture centre.
    selectInOutline("[0] Triangle");
    clickInto("toTexCntrX");
    EXPECT_EQ(walk(Qt::Key_Tab, 2), "toTexCntrY toTexCntrX");
    EXPECT_EQ(walk(Qt::Key_Return, 1), "toTexCntrY");
}

// The control box's keys go scale, offset, minimum, maximum, address and
// round again; an address typed with Return reaches the server.
TEST_F(ImageRemapFieldKeys, TheControlBoxGoesFromScaleToAddress) {
    selectInOutline("[1] Centre");
    auto* outline = child<QTreeWidget>("toOutlineView");
    outline->setCurrentItem(outline->currentItem()->child(0));
    ASSERT_EQ(panel->editType(), 3);
    clickInto("toScale");
    EXPECT_EQ(walk(Qt::Key_Tab, 5), "toOffset toMinValue toMaxValue toAddress toScale");
    EXPECT_EQ(walk(Qt::Key_Backtab, 1), "toAddress");
    QTest::keyClicks(focusedWidget(), "5");
    processUntil([] { return false; }, 1100);
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    EXPECT_EQ(focusName(), "toScale");
    ASSERT_TRUE(processUntil(
        [&] {
            return servedScreen(0, 1)
                       .value("controls")
                       .toList()
                       .value(0)
                       .toMap()
                       .value("address")
                       .toInt() == 4;
        },
        8000));
    EXPECT_EQ(panel->editItem()->integerValue("address", -1), 4);
}

// Every scroll was read as a mouse wheel's and a pinch did nothing: a
// trackpad's glide moved the image on after the fingers left, and its
// pixel distances panned by the wheel's steps.
TEST_F(ImageRemapFieldKeys, ThePreviewTakesATrackpadsGestures) {
    selectInOutline("[001] Wall");
    openGLview* preview = panel->preview();
    processUntil([] { return false; }, 300);
    const double w = preview->width(), h = preview->height();
    const QPointF inside(w / 2, h / 2);
    QPointingDevice trackpad(QStringLiteral("trackpad"), 7, QInputDevice::DeviceType::TouchPad,
                             QPointingDevice::PointerType::Finger,
                             QInputDevice::Capability::Position | QInputDevice::Capability::Scroll |
                                 QInputDevice::Capability::PixelScroll,
                             5, 3);
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, &trackpad, 2, inside, inside, preview->mapToGlobal(inside),
                              value, QPointF());
        QApplication::sendEvent(preview, &e);
    };
    const auto scroll = [&](QPoint pixels, Qt::ScrollPhase phase,
                            Qt::KeyboardModifiers modifiers = {}) {
        // A trackpad reports its distance in pixels and in wheel steps alike.
        QWheelEvent e(inside, preview->mapToGlobal(inside), pixels, pixels * 4, Qt::NoButton,
                      modifiers, phase, false, Qt::MouseEventNotSynthesized, &trackpad);
        QApplication::sendEvent(preview, &e);
    };
    const auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers = {}) {
        QWheelEvent e(inside, preview->mapToGlobal(inside), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview, &e);
    };

    // A pinch out and in steps the zoom by 2 % about the view's centre.
    const double zoom = preview->zoomFactor();
    const QPointF centreContent = (QPointF(w / 2, h / 2) - preview->origin()) / zoom;
    pinch(Qt::BeginNativeGesture, 0);
    EXPECT_TRUE(preview->isTouchEventActive());
    pinch(Qt::ZoomNativeGesture, 0.3);
    EXPECT_NEAR(preview->zoomFactor(), zoom * 1.02, 1e-9);
    pinch(Qt::ZoomNativeGesture, 0.01);
    EXPECT_NEAR(preview->zoomFactor(), zoom * 1.02 * 1.02, 1e-9);
    pinch(Qt::ZoomNativeGesture, -0.5);
    EXPECT_NEAR(preview->zoomFactor(), zoom * 1.02 * 1.02 * 0.98, 1e-9);
    const QPointF stays = (QPointF(w / 2, h / 2) - preview->origin()) / preview->zoomFactor();
    EXPECT_NEAR(stays.x(), centreContent.x(), 1e-6);
    EXPECT_NEAR(stays.y(), centreContent.y(), 1e-6);
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_FALSE(preview->isTouchEventActive());

    // Two fingers pan by their distance, an 80th of the view a pixel; the
    // glide after they lifted does not move it.
    QPointF origin = preview->origin();
    scroll(QPoint(0, 0), Qt::ScrollBegin);
    scroll(QPoint(2, -3), Qt::ScrollUpdate);
    EXPECT_NEAR(preview->origin().x(), origin.x() + 2 * w / 80, 1e-6);
    EXPECT_NEAR(preview->origin().y(), origin.y() + 3 * h / 80, 1e-6);
    scroll(QPoint(0, 0), Qt::ScrollEnd);
    origin = preview->origin();
    scroll(QPoint(5, 5), Qt::ScrollMomentum);
    scroll(QPoint(3, 2), Qt::ScrollMomentum);
    EXPECT_EQ(preview->origin(), origin);
    // With Control the fingers zoom, as the wheel does.
    scroll(QPoint(0, 1), Qt::ScrollUpdate, Qt::ControlModifier);
    EXPECT_GT(preview->zoomFactor(), zoom * 1.02 * 1.02 * 0.98);

    // A mouse wheel still moves a tenth of the view a notch, and zooms
    // with Control.
    origin = preview->origin();
    wheel(-1);
    EXPECT_NEAR(preview->origin().y(), origin.y() + h / 10, 1e-6);
    EXPECT_EQ(preview->origin().x(), origin.x());
    const double before = preview->zoomFactor();
    wheel(1, Qt::ControlModifier);
    EXPECT_NEAR(preview->zoomFactor(), before * 1.1, 1e-9);
    shot("PreviewGestures");
}

// The preview went back to its fitted scale at every selection and every
// value stored, throwing away the operator's zoom. A configuration chosen
// in the outline is fitted; choosing its screens and typing values, into a
// screen's fields or the configuration's own, leave the zoom and what shows
// at the view's top-left corner, however the boxes above resize the view.
TEST_F(ImageRemapFieldKeys, ThePreviewKeepsItsZoomWhileScreensAreChosenAndValuesTyped) {
    openGLview* preview = panel->preview();
    clickInOutline("[001] Wall");
    ASSERT_EQ(panel->editType(), 1);
    runFor(300);
    // The 720 x 480 surface whole in the preview as it is laid out now.
    const auto fit = [&] {
        return std::min((preview->width() - 8) / 720.0, (preview->height() - 8) / 480.0);
    };
    EXPECT_NEAR(preview->zoomFactor(), fit(), 1e-9);
    const auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers = {}) {
        const QPointF inside(preview->width() / 2, preview->height() / 2);
        QWheelEvent e(inside, preview->mapToGlobal(inside), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview, &e);
    };
    // Zoomed in with Control and the wheel, and moved with the wheel.
    const auto zoomIn = [&] {
        for (int notch = 0; notch < 3; ++notch) wheel(1, Qt::ControlModifier);
        wheel(-1);
        ASSERT_GT(preview->zoomFactor(), fit() * 1.2);
    };
    // The surface point under the view's top-left corner (the origin
    // counts from the bottom edge).
    const auto topLeft = [&] {
        return (QPointF(0, preview->height()) - preview->origin()) / preview->zoomFactor();
    };
    zoomIn();
    const double zoom = preview->zoomFactor();
    const QPointF place = topLeft();
    const auto kept = [&](const char* step) {
        SCOPED_TRACE(step);
        runFor(300);
        EXPECT_EQ(preview->zoomFactor(), zoom);
        EXPECT_NEAR(topLeft().x(), place.x(), 1e-9);
        EXPECT_NEAR(topLeft().y(), place.y(), 1e-9);
    };

    clickInOutline("[0] Left");
    ASSERT_EQ(panel->editType(), 2);
    kept("a screen chosen");
    activate();
    typeThenReturn(child<QLineEdit>("toActWidth"), "150");
    ASSERT_TRUE(processUntil(
        [&] { return servedScreen(0, 0).value("activeRect") == "{{40, 40}, {150, 150}}"; }, 8000))
        << servedScreen(0, 0).value("activeRect").toString().toStdString();
    kept("a screen's width typed");
    clickInOutline("[1] Centre");
    kept("another screen chosen");

    // The configuration chosen again is fitted; zoomed once more, its own
    // values typed keep that.
    clickInOutline("[001] Wall");
    runFor(300);
    EXPECT_NEAR(preview->zoomFactor(), fit(), 1e-9)
        << preview->width() << " x " << preview->height();
    zoomIn();
    const double again = preview->zoomFactor();
    const QPointF there = topLeft();
    activate();
    typeThenReturn(child<QLineEdit>("toConfigSize13"), "470");
    ASSERT_TRUE(processUntil(
        [&] {
            return served().value("configurations").toList().value(0).toMap().value("texSize") ==
                   "{720, 470}";
        },
        8000));
    runFor(300);
    EXPECT_EQ(preview->zoomFactor(), again);
    EXPECT_NEAR(topLeft().x(), there.x(), 1e-9);
    EXPECT_NEAR(topLeft().y(), there.y(), 1e-9);
    shot("PreviewZoomKept");
}

// The program before a server's document was first read: the tab shows,
// no server is selected.
class ImageRemapBeforeTheFirstLoad : public ImageRemapFieldKeys {
protected:
    ImageRemapBeforeTheFirstLoad() { opensTheServersDocument = false; }
};

// A zoom made on a file stayed when the first document read from a server
// replaced it, so the server's configuration opened zoomed on a part of it.
// That first load fits the preview; later loads keep the operator's zoom.
TEST_F(ImageRemapBeforeTheFirstLoad, TheFirstDocumentFromAServerOpensFitted) {
    program->remote.selectTab(KeloMainWindow::kImageRemapTab);
    panel = program->remote.imageRemapPage();
    ASSERT_NE(panel, nullptr);
    openGLview* preview = panel->preview();
    clickMode(0);
    const QString path = dir.filePath("wall.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PropertyList::write(MultiScreenSim::demoDocument(), PropertyList::Format::Xml));
    file.close();
    ASSERT_TRUE(panel->loadFile(path));
    clickInOutline("[001] Wall");
    runFor(300);
    const auto fit = [&] {
        return std::min((preview->width() - 8) / 720.0, (preview->height() - 8) / 480.0);
    };
    ASSERT_NEAR(preview->zoomFactor(), fit(), 1e-9);
    const auto zoomIn = [&] {
        const QPointF inside(preview->width() / 2, preview->height() / 2);
        for (int notch = 0; notch < 3; ++notch) {
            QWheelEvent e(inside, preview->mapToGlobal(inside), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(preview, &e);
        }
        ASSERT_GT(preview->zoomFactor(), fit() * 1.2);
    };
    zoomIn();

    selectServer("Kelo Remap");
    // A live session begins once the server's preferences are read: before
    // that the mode control says "cannot begin live session" with why. On
    // a loaded machine that takes longer than a click.
    ASSERT_TRUE(processUntil(
        [] {
            ImageRemapMixes* bridge = ImageRemapMixes::installed();
            return bridge && bridge->hideIfNeeded(nullptr, nullptr).isNull();
        },
        20000));
    clickMode(1);
    answerLiveQuestion(1);
    ASSERT_TRUE(processUntil([&] { return universes() == QStringList({"0", "3", "7"}); }, 20000))
        << universes().join(',').toStdString();
    ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 20000));
    runFor(300);
    EXPECT_EQ(panel->editType(), 1);
    EXPECT_NEAR(preview->zoomFactor(), fit(), 1e-9);
    shot("FirstLoadFitted");

    // Read again from the server, the operator's zoom stays.
    zoomIn();
    const double zoom = preview->zoomFactor();
    const PlistNode* before = panel->editor().document().get();
    child<QPushButton>("toSaveButton")->click();
    ASSERT_TRUE(processUntil(
        [&] { return panel->editor().document().get() != before && !panel->editor().loading(); }, 20000));
    runFor(300);
    EXPECT_EQ(preview->zoomFactor(), zoom);
}

}  // namespace

KELO_TEST_MAIN_GUI()
