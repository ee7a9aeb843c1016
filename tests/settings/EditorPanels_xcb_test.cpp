// The content editor's panels in a real window under X: loaded, jogged and
// clicked, then saved as screenshots; the checks read the widgets, and the
// screen for where the jog controls' knobs stand.

#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"
#include "platform/UserDefaults.h"
#include "settings/KeloJoystickControl.h"
#include "settings/KeloWarpEditorView.h"
#include "settings/TopoTextureControl.h"
#include "settings/VignetteControl.h"
#include "support/MouseEvents.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

TEST(EditorPanels, ScreenshotOfEveryPanel) {
    QTemporaryDir defaults;
    UserDefaults::setStandardFile(defaults.filePath("defaults.plist"));
    QWidget window;
    window.setWindowTitle("Projection Editor Window");
    auto* row = new QHBoxLayout(&window);
    auto* texture = new TopoTextureControl(&window);
    auto* vignette = new VignetteControl(&window);
    auto* warp = new KeloWarpEditorView(&window);
    warp->setFixedSize(240, 180);
    row->addWidget(texture);
    row->addWidget(vignette);
    row->addWidget(warp);
    texture->loadFromDictionary(
        QVariantMap{{"texsize", "1920, 1080"}, {"texrect", "0, 0, 960, 540"}, {"texorient", "6"}});
    vignette->loadFromDictionary(
        QVariantMap{{"scale", "1920, 1080"}, {"left", "96, 1, 1.5"}, {"top_bk", "54"}});
    warp->setCols(3);
    warp->setRows(3);
    warp->setDictionary({{"fivepoint", "1"}});
    window.move(20, 20);
    window.show();
    waitForExposure(window);
    ASSERT_TRUE(window.windowHandle()->isExposed());

    // Select the top-right corner and nudge it; jog the texture width.
    QTest::mouseClick(warp, Qt::LeftButton, {}, QPoint(200, 30));
    EXPECT_EQ(warp->clickedCell(), 9);
    warp->setFocus();
    QTest::keyClick(warp, Qt::Key_Left);
    EXPECT_EQ(warp->dictionary().value("002.002").toString(), "-0.010,0.000");
    KeloJoystickControl* width = texture->joystick(6);
    const QPoint mid(width->width() / 2, width->height() / 2);
    QTest::mousePress(width, Qt::LeftButton, {}, mid);
    drag(width, mid + QPoint(40, 0));
    width->timerProc();
    QTest::mouseRelease(width, Qt::LeftButton, {}, mid + QPoint(40, 0));
    EXPECT_GT(texture->texRect().width(), 960);
    QApplication::processEvents();

    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(artefactPath("content_editor_panels.png")));
    EXPECT_EQ(texture->texOrient()->currentText(), "V-Flip");
    EXPECT_EQ(vignette->edge(VignetteControl::kLeft).toCurve->currentText(), "Raised Cosine");
    EXPECT_TRUE(vignette->edge(VignetteControl::kLeft).toEnable->isChecked());
    EXPECT_FALSE(vignette->edge(VignetteControl::kTop).toAmount->controlEnabled());
    EXPECT_EQ(texture->sourceWidth()->text(), "1920");
    // The selected handle is drawn yellow where the view places the point.
    const QPointF handle = warp->convertPointForDisplay(warp->pointForCell(9));
    const QImage grid = warp->grab().toImage();
    const QColor at = grid.pixelColor(int(handle.x()), warp->height() - 1 - int(handle.y()));
    EXPECT_EQ(at, QColor(Qt::yellow));
    EXPECT_TRUE(grid.save(artefactPath("warp_grid.png")));
}

// A jog control's knob stands where its value lies in the range, as the
// screen shows it: left at the lowest, in the middle halfway, right at the
// highest. Values typed into its field with the keys.
TEST(EditorPanels, JogKnobsStandWhereTheirValuesAre) {
    QTemporaryDir defaults;
    UserDefaults::setStandardFile(defaults.filePath("defaults.plist"));
    QWidget window;
    window.setWindowTitle("Vignette Jogs");
    auto* row = new QHBoxLayout(&window);
    auto* vignette = new VignetteControl(&window);
    row->addWidget(vignette);
    vignette->loadFromDictionary(QVariantMap{{"scale", "1920, 1080"}, {"left", "96, 1, 1.5"}});
    window.move(20, 20);
    window.show();
    waitForExposure(window);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    KeloJoystickControl* amount = vignette->edge(VignetteControl::kLeft).toAmount;
    ASSERT_TRUE(amount->controlEnabled());
    QLineEdit* field = amount->hText();

    // The mean column of the knob's light grip on screen; -1 without one.
    const auto knobColumn = [&] {
        const QRect r(amount->mapToGlobal(QPoint(0, 0)), amount->size());
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        double sum = 0;
        int count = 0;
        // Rows clear of the rounded box's corners, where the window shows.
        for (int y = 4; y < shot.height() - 4; ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) > 180) {
                    sum += x;
                    ++count;
                }
        return count >= 3 ? sum / count : -1.0;
    };
    const auto typeValue = [&](const QString& text) {
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        EXPECT_EQ(field->text(), text);
        QTest::keyClick(field, Qt::Key_Return);
        QApplication::processEvents();
    };
    const double w = amount->width();
    const int lowest = amount->minValue(), highest = amount->maxValue();
    ASSERT_GT(highest, lowest);
    // Where in the range, the value typed for it, and where the grip may
    // be seen.
    const struct {
        double share;
        double low, high;
    } cases[] = {{0, 0, 12}, {0.5, w / 2 - 4, w / 2 + 4}, {1, w - 12, w}, {0.25, w / 4 - 4, w / 4 + 4}};
    for (const auto& c : cases) {
        const int steps = lowest + int(std::lround(c.share * (highest - lowest)));
        const QString typed = QString::number(double(steps) * double(amount->scale()), 'f', 3);
        typeValue(typed);
        ASSERT_EQ(amount->xValue(), steps) << typed.toStdString();
        double at = -1;
        EXPECT_TRUE(processUntil([&] { at = knobColumn(); return at >= c.low && at <= c.high; }, 3000))
            << "typed " << typed.toStdString() << ": knob seen at " << at << " of " << w;
    }
    EXPECT_TRUE(window.grab().toImage().save(artefactPath("vignette_jogs.png")));
}

}  // namespace

KELO_TEST_MAIN_GUI()
