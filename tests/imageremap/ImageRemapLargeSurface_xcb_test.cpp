// The largest surface the fields take, typed in as the operator does, in the
// program against a simulated server: the preview must be drawn within a
// couple of seconds of each Return, and what the X server shows must be the
// whole surface with the screen where the document puts it.

#include "imageremap/openGLview.h"
#include "support/CheckedBuild.h"
#include "support/ImageRemapProgramFixture.h"
#include "support/KeyEvents.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

namespace {

class ImageRemapLargeSurface : public ImageRemapProgram {
protected:
    // Clicks into the field, types the text over it and, after the tick and
    // the link ran for more than a second, presses Return; the time from
    // Return until the preview showed a frame drawn at `surface`.
    qint64 typeAndTimePreview(const char* name, const QString& text, const QSizeF& surface) {
        auto* edit = child<QLineEdit>(name);
        program->window->activateWindow();
        QApplication::setActiveWindow(program->window);
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        EXPECT_EQ(QApplication::focusWidget(), edit) << name;
        QTest::keyClick(focusedWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focusedWidget(), text);
        runFor(1100);
        openGLview* preview = panel->preview();
        const QSize expected = openGLview::boundedPixels(surface, openGLview::kMaxPreviewPixels);
        bool drawn = false;
        const QMetaObject::Connection c =
            QObject::connect(preview, &QOpenGLWidget::frameSwapped,
                             [&] { drawn = drawn || preview->surfacePixels() == expected; });
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
        const bool ok = processUntil([&] { return drawn; }, 60000);
        // The checked build runs some times slower; the bound is the
        // program's as built for use.
        const qint64 ms = clock.elapsed() / kelo::test::kCheckedSlowdown;
        QObject::disconnect(c);
        EXPECT_TRUE(ok) << name << ": no frame of " << expected.width() << " x "
                        << expected.height();
        return ms;
    }
};

TEST_F(ImageRemapLargeSurface, A16384SurfaceIsPreviewedAtOnceAndWhole) {
    selectInOutline("[001] Wall");
    ASSERT_EQ(panel->editType(), 1);
    const struct {
        const char* field;
        QSizeF surface;  // the output surface once the field is taken
    } steps[] = {{"toConfigSize12", {720, 480}},
                 {"toConfigSize13", {720, 480}},
                 {"toConfigSize14", {16384, 480}},
                 {"toConfigSize15", {16384, 16384}}};
    for (const auto& step : steps) {
        const qint64 ms = typeAndTimePreview(step.field, "16384", step.surface);
        EXPECT_LT(ms, 3000) << step.field << " took " << ms << " ms to preview";
    }
    ASSERT_TRUE(processUntil(
        [&] {
            const QVariantMap config = served().value("configurations").toList().value(0).toMap();
            return config.value("texSize") == "{16384, 16384}" &&
                   config.value("displaySize") == "{16384, 16384}";
        },
        8000));

    // "Left" moved near the surface's lower-left corner, which the preview
    // cut off when it fitted the surface's width only.
    selectInOutline("[0] Left");
    ASSERT_EQ(panel->editType(), 2);
    const QSizeF huge(16384, 16384);
    for (const auto& [field, text] : {std::pair{"toActLeft", "1000"},
                                      {"toActTop", "12000"},
                                      {"toActWidth", "4000"},
                                      {"toActHeight", "4000"}}) {
        const qint64 ms = typeAndTimePreview(field, text, huge);
        EXPECT_LT(ms, 3000) << field << " took " << ms << " ms to preview";
    }

    openGLview* preview = panel->preview();
    runFor(300);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRect area(preview->mapToGlobal(QPoint(0, 0)), preview->size());
    screen.copy(area).save(artefactPath("KeloVerozoImageRemapLargeSurface.png"));
    // The surface is dark grey on the lighter view, the test grid green.
    QRect surface, green;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const QColor c = screen.pixelColor(area.left() + x, area.top() + y);
            if (c.green() > 150 && c.green() > c.red() + 8 && c.green() > c.blue() + 8)
                green |= QRect(x, y, 1, 1);
            if (c != QColor(102, 102, 102)) surface |= QRect(x, y, 1, 1);
        }
    // Where the preview's own scale and origin (y-up) put the surface and
    // the screen (y-down in the document), within the view.
    const double zoom = preview->zoomFactor();
    const QPointF o = preview->origin();
    const double h = preview->height();
    auto onView = [&](double left, double topUp, double w, double hgt) {
        const QRectF r(o.x() + left * zoom, h - o.y() - topUp * zoom, w * zoom, hgt * zoom);
        return r.intersected(QRectF(0, 0, preview->width(), h));
    };
    const QRectF wholeSurface = onView(0, 16384, 16384, 16384);
    EXPECT_TRUE(QRectF(0, 0, preview->width(), h)
                    .contains(QRectF(o.x(), h - o.y() - 16384 * zoom, 16384 * zoom, 16384 * zoom)))
        << "zoom " << zoom << " origin " << o.x() << ", " << o.y() << " in " << preview->width() << " x " << h;
    const QRectF left = onView(1000, 16384 - 12000, 4000, 4000);
    ASSERT_FALSE(left.isEmpty()) << "zoom " << zoom << " origin " << o.x() << ", " << o.y();
    auto expectNear = [](const QRect& seen, const QRectF& want, const char* what) {
        EXPECT_NEAR(seen.left(), want.left(), 3) << what;
        EXPECT_NEAR(seen.top(), want.top(), 3) << what;
        EXPECT_NEAR(seen.right() + 1, want.right(), 3) << what;
        EXPECT_NEAR(seen.bottom() + 1, want.bottom(), 3) << what;
    };
    expectNear(surface, wholeSurface, "the surface");
    expectNear(green, left, "the screen");
}

}  // namespace

KELO_TEST_MAIN_GUI()
