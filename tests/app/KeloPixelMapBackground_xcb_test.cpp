// A context's background image in the program as main() wires it: a
// document that carries a picture under "bgImages" and names it as a
// context's background shows that picture behind the context on the canvas
// once opened, on the X screen as in the canvas's own frame. Screenshots are
// kept.

#include "app/PixelMapProgram.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/canvas/PmContextBackground.h"
#include "pixelmap/canvas/PmContextBackgrounds.h"
#include "pixelmap/editor/PmContextPane.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QFile>
#include <QTest>

#include <set>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>


TEST(PixelMapBackgroundInTheProgram, TheDocumentsImageShowsBehindItsContext) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(58600 + 3 * __LINE__));
    KlE_Control_Status* link = useProgramLink(dir, options);
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1300, 860)));
    PixelMapUI* ui = pmprogram::showPixelMapTab(program);
    ASSERT_NE(ui, nullptr);

    // One empty context over the whole source, its background a green
    // picture of the context's size.
    QVariantMap ctx = pmtest::context(qint64(1), {});
    QVariantMap settings = ctx["context"].toMap();
    settings["ctx_bgimage"] = "stage.png";
    settings["dmx_ghost"] = 0.75;
    ctx["context"] = settings;
    QVariantMap doc = pmtest::document({ctx});
    doc["bgImages"] = QVariantMap{{"stage.png", pmtest::png(QSize(192, 108), QColor(0, 255, 0))}};
    const QString path = dir.filePath("Stage.pmap");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(doc, false));
    }
    ASSERT_EQ(ui->model().openPixelMap(path), "");
    ui->updateContextTabs();
    ui->selectContextNum(1, true);
    PmContext* context = ui->model().selectedContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->wantsBgImage());

    OmPixelMapView& view = *ui->pixelMapView();
    ASSERT_NE(view.glWidget(), nullptr);
    ASSERT_TRUE(processUntil([&] {
        view.setNeedsFullRedraw();
        view.glWidget()->grabFramebuffer();
        return context->hasBgImage();
    }, 5000));
    view.setNeedsFullRedraw();
    const QImage frame = view.glWidget()->grabFramebuffer();
    frame.save(artefactPath("pixelmap_program_background.png"));
    program.window->grab().save(artefactPath("pixelmap_program_background_window.png"));

    // Around the middle of the context the picture shows between the grid
    // lines: green, where a context without one shows its own colour.
    QPoint middle = (context->drawableContextRect().center() - view.visibleDocRect().topLeft()).toPoint();
    auto greenAround = [&](const QImage& image) {
        int green = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const QColor c = image.pixelColor(middle + QPoint(dx, dy));
                green += c.green() > 150 && c.red() < 100 && c.blue() < 100;
            }
        return green;
    };
    const int green = greenAround(frame);
    EXPECT_GT(green, 20) << frame.pixelColor(middle).name().toStdString();

    // Scrollable (zoomed in where the window leaves the map room for the
    // whole context), what the X server shows is that frame.
    if (!view.horizontalScrollBar()->isVisible() && !view.verticalScrollBar()->isVisible()) {
        view.zoom(2 * view.zoomFactor(), false, true, false);
        processUntil([&] { return view.horizontalScrollBar()->isVisible() || view.verticalScrollBar()->isVisible(); });
        view.setNeedsFullRedraw();
        middle = (context->drawableContextRect().center() - view.visibleDocRect().topLeft()).toPoint();
    }
    EXPECT_TRUE(view.horizontalScrollBar()->isVisible() || view.verticalScrollBar()->isVisible());
    QApplication::processEvents();
    const QImage shown = view.glWidget()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QImage screen = screenImage(*view.glWidget());
    screen.save(artefactPath("pixelmap_program_background_screen.png"));
    EXPECT_GT(sameShare(screen, shown), 0.9);
    EXPECT_GT(greenAround(screen), 20);
}

// "Live stream" chosen with the keys in a live session: the tick asks the
// session server for the picture of the context's source and the canvas
// shows it behind the context.
TEST(PixelMapBackgroundInTheProgram, ALiveStreamShowsTheServersPicture) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    pmprogram::Program p;
    p.startLive(uint16_t(58600 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* ui = p.pm;
    ui->selectContextNum(1, true);
    PmContext* context = ui->model().selectedContext();
    ASSERT_NE(context, nullptr);
    QComboBox* popUp = ui->contextPane()->backgroundPopUp();
    ASSERT_EQ(popUp->currentText(), "None");
    popUp->setFocus();
    QTest::keyClick(popUp, Qt::Key_Down);
    ASSERT_EQ(popUp->currentText(), "Live stream");
    ASSERT_TRUE(context->usesLiveImage());
    EXPECT_EQ(ui->model().undoManager().undoText(), "Edit Context");

    OmPixelMapView& view = *ui->pixelMapView();
    PmContextBackground* background = nullptr;
    ASSERT_TRUE(processUntil([&] {
        view.glWidget()->grabFramebuffer();
        background = view.backgrounds().background(context->unique_id());
        return background && !background->textureImage().isNull() && context->hasBgImage();
    }, 8000)) << "no live picture arrived";
    view.setNeedsFullRedraw();
    view.glWidget()->grabFramebuffer().save(artefactPath("pixelmap_program_live_background.png"));
    // The server's picture is no plain fill: it carries its moving bar.
    const QImage picture = background->textureImage();
    std::set<QRgb> colours;
    for (int x = 0; x < picture.width(); x += 4) colours.insert(picture.pixel(x, picture.height() / 2));
    EXPECT_GT(colours.size(), 1u);
}

KELO_TEST_MAIN_GUI()
