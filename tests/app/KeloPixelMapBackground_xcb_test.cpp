// A context's background image in the program as main() wires it: a
// document that carries a picture under "bgImages" and names it as a
// context's background shows that picture behind the context on the canvas
// once opened, on the X screen as in the canvas's own frame; its placement
// fields move, size and turn it; a camera is chosen from the machine's
// cameras. Screenshots are kept.

#include "app/KeloStatusLine.h"
#include "app/PixelMapProgram.h"
#include "graphics/BaselineTiff.h"
#include "graphics/BoundedImageReader.h"
#include "hud/windows/HUDProgressWindow.h"
#include "hud/controls/NumberField.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/camera/PmCameraDevices.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/canvas/PmContextBackground.h"
#include "pixelmap/canvas/PmContextBackgrounds.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/session/PmSessionController.h"
#include "platform/UserDefaults.h"
#include "support/KeyEvents.h"
#include "support/LoopbackLinkPorts.h"
#include "support/DecimalCommaLocale.h"
#include "support/HeldBackWork.h"
#include "support/LoopbackNamespace.h"
#include "support/MainThreadBlockProbe.h"
#include "support/OperatorInput.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/ProgressWindowProbe.h"
#include "support/TestMain.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QPointer>
#include <QTest>
#include <QUuid>

#include <optional>
#include <set>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

// The tab's log has the line `line`.
testing::AssertionResult logged(PixelMapUI* pm, const QString& line) {
    QStringList lines;
    for (const KlLogEntry& entry : pm->klLogUI()->logMessages()) lines << entry.log;
    if (lines.contains(line)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not in the log: " << line.toStdString() << "\nit has: "
                                       << lines.join(" | ").toStdString();
}

}  // namespace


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

    // The session ended: the pane says the stream needs one, and the canvas
    // no longer shows the server's last picture as if it were live.
    ui->sessionController().configMenuAction(PmSessionController::kTagEnd);
    ASSERT_TRUE(ui->sessionController().session().sessionKelo().isEmpty());
    EXPECT_TRUE(processUntil([&] {
        view.setNeedsFullRedraw();
        view.glWidget()->grabFramebuffer();
        return !context->hasBgImage();
    }, 3000)) << "the last live picture stayed on the canvas";
    EXPECT_FALSE(background->isReady());
    runFor(1000);
    view.setNeedsFullRedraw();
    view.glWidget()->grabFramebuffer();
    EXPECT_FALSE(context->hasBgImage()) << "the picture came back offline";
    p.program->window->grab().save(artefactPath("pixelmap_program_live_background_ended.png"));
}

// The server's picture behind a context shows its pixels as they are:
// magnified, each of the context's pixels is one flat block, not a blend
// into its neighbours (only a still image is smoothed).
TEST(PixelMapBackgroundInTheProgram, ALiveStreamShowsItsPixelsUnsmoothed) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    pmprogram::Program p;
    p.start(uint16_t(58600 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    QVariantMap live = pmtest::context(qint64(1), {});
    QVariantMap settings = live["context"].toMap();
    settings["context_size"] = "{16, 9}";
    settings["ctx_bgimage"] = "Live stream";
    settings["dmx_ghost"] = 0.75;
    live["context"] = settings;
    p.writeShow({live});
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapUI* ui = p.pm;
    ui->selectContextNum(1, true);
    PmContext* context = ui->model().selectedContext();
    ASSERT_NE(context, nullptr);
    OmPixelMapView& view = *ui->pixelMapView();
    ASSERT_TRUE(processUntil([&] {
        view.glWidget()->grabFramebuffer();
        PmContextBackground* background = view.backgrounds().background(context->unique_id());
        return background && !background->textureImage().isNull() && context->hasBgImage();
    }, 8000)) << "no live picture arrived";
    view.setNeedsFullRedraw();
    runFor(400);
    const QImage screen = screenImage(*view.glWidget());
    screen.save(artefactPath("pixelmap_program_live_unsmoothed.png"));
    // Along the middle of a row of the context's pixels: colour changes only
    // where one pixel meets the next (and at the grid line there).
    const QRectF meta = view.geometryState().drawableMetaRect;
    const QRectF shown = meta.translated(-view.visibleDocRect().topLeft()).intersected(QRectF(screen.rect()));
    const int y = int(shown.top() + meta.height() / 9 * 4.5);
    int changes = 0;
    for (int x = int(shown.left()) + 2; x < int(shown.right()) - 2; ++x)
        if (screen.pixel(x, y) != screen.pixel(x - 1, y)) ++changes;
    EXPECT_GT(changes, 4) << "the picture is shown";
    EXPECT_LT(changes, 3 * 16 + 8);
}

namespace {

using pmprogram::chooseFromPopUp;
using pmprogram::Program;
using pmprogram::savedDocument;
using pmprogram::savedFirstContext;
using pmprogram::typeOverThenReturn;

// The server's 001.Show.pmap: one context over 1920 × 1080, sampled 192 ×
// 108, its background "stage.png", a picture of that size whose left half
// is green and right half blue.
void writeImageDocument(const QString& path) {
    QVariantMap ctx = pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1)});
    QVariantMap settings = ctx["context"].toMap();
    settings["ctx_bgimage"] = "stage.png";
    settings["dmx_ghost"] = 0.75;
    ctx["context"] = settings;
    QVariantMap doc = pmtest::document({ctx});
    QImage picture(192, 108, QImage::Format_RGB32);
    picture.fill(QColor(0, 255, 0));
    QPainter(&picture).fillRect(96, 0, 96, 108, QColor(0, 0, 255));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    doc["bgImages"] = QVariantMap{{"stage.png", encoded}};
    doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(doc, false));
}

void startWithImage(Program& p, uint16_t portBase) {
    p.start(portBase, {});
    if (::testing::Test::HasFatalFailure()) return;
    writeImageDocument(p.folder + "/001.Show.pmap");
    if (::testing::Test::HasFatalFailure()) return;
    p.beginSession();
    if (::testing::Test::HasFatalFailure()) return;
    p.pm->selectContextNum(1, true);
    ASSERT_TRUE(processUntil([&] { return p.pm->contextPane()->isVisible(); }, 3000));
    QApplication::setActiveWindow(p.pm->window());
}

// The canvas's picture of the first context, once its background shows.
QImage contextOnCanvas(PixelMapUI* ui) {
    OmPixelMapView& view = *ui->pixelMapView();
    PmContext* context = ui->model().selectedContext();
    processUntil(
        [&] {
            view.setNeedsFullRedraw();
            view.glWidget()->grabFramebuffer();
            return context->hasBgImage();
        },
        5000);
    view.setNeedsFullRedraw();
    const QImage frame = view.glWidget()->grabFramebuffer();
    const QRect r =
        context->drawableContextRect().translated(-view.visibleDocRect().topLeft()).toRect();
    return frame.copy(r & frame.rect());
}

}  // namespace

// A stored image placed with its fields as the operator types into them:
// each value taken (arithmetic too) is one step whose "bgimage_rect" and
// "bgimage_rotate" reach the server's file and move the picture on the
// canvas; a value the field cannot take is refused with its name. The
// fields show only for a stored image, Tab runs through them and back, and
// the image's own size stays beside them.
TEST(PixelMapBackgroundInTheProgram, AStoredImageIsPlacedWithItsOwnFields) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    startWithImage(p, uint16_t(58600 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    const QString path = model.pixelMapFile().fileName();
    PmContextPane& pane = *pm->contextPane();
    PmContext* context = model.selectedContext();
    ASSERT_NE(context, nullptr);
    NumberField* bgX = pane.backgroundXField();
    NumberField* bgY = pane.backgroundYField();
    NumberField* bgW = pane.backgroundWidthField();
    NumberField* bgH = pane.backgroundHeightField();
    NumberField* bgRotate = pane.backgroundRotationField();
    ASSERT_EQ(pane.backgroundPopUp()->currentText(), "stage.png");
    for (NumberField* f : {bgX, bgY, bgW, bgH, bgRotate})
        EXPECT_TRUE(f->isVisible()) << f->name().toStdString();
    EXPECT_EQ(pane.findChild<QWidget*>("backgroundControls")->findChildren<NumberField*>().size(),
              5);
    // Without "bgimage_rect" the image lies over the context's own size.
    const QStringList shown{bgX->text(), bgY->text(), bgW->text(), bgH->text(), bgRotate->text()};
    EXPECT_EQ(shown, QStringList({"0", "0", "192", "108", "0"}));
    const QString size = "Original Image Size:\n192 x 108";
    EXPECT_EQ(pane.originalImageSizeLabel()->text(), size);
    EXPECT_TRUE(pane.originalImageSizeLabel()->isVisible());
    const QImage before = contextOnCanvas(pm);
    before.save(artefactPath("pixelmap_background_placed_before.png"));

    // Tab and Shift+Tab go round the five fields.
    QTest::mouseClick(bgX, Qt::LeftButton, {}, bgX->rect().center());
    ASSERT_TRUE(processUntil([&] { return bgX->hasFocus(); }, 3000));
    for (NumberField* to : {bgY, bgW, bgH, bgRotate, bgX}) {
        QTest::keyClick(focusedWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), to) << to->name().toStdString();
    }
    QTest::keyClick(focusedWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), bgRotate);

    const QLabel* status = p.program->window->statusLine();
    struct Case {
        NumberField* field;
        const char* typed;
        const char* refusal;  // null: taken
        const char* rect;     // what "bgimage_rect" holds after it
        double rotate;
    };
    const Case cases[] = {
        {bgX, "100+20", nullptr, "120,0,192,108", 0},
        {bgY, "-30", nullptr, "120,-30,192,108", 0},
        {bgW, "384", nullptr, "120,-30,384,108", 0},
        {bgH, "54*4", nullptr, "120,-30,384,216", 0},
        {bgRotate, "12.5", nullptr, "120,-30,384,216", 12.5},
        {bgW, "0", "Image W: '0' is outside 1 to 100000.", nullptr, 0},
        {bgH, "-5", "Image H: '-5' is outside 1 to 100000.", nullptr, 0},
        {bgRotate, "400", "Rotation: '400' is outside -360 to 360.", nullptr, 0},
        {bgX, "abc",
         "Image X: 'abc' is not a number. Type a whole number from -100000 to 100000.",
         nullptr, 0},
        {bgY, "1e9", "Image Y: '1e9' is outside -100000 to 100000.", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field->name().toStdString() + " " + c.typed);
        const QVariantMap held = context->dict().value("context").toMap();
        const int steps = model.undoManager().count();
        const size_t saves = p.server->payloads(239).size();
        const QString was = c.field->text();
        typeOverThenReturn(c.field, QString::fromUtf8(c.typed));
        if (HasFatalFailure()) return;
        if (c.refusal) {
            EXPECT_EQ(status->text().toStdString(), c.refusal);
            EXPECT_EQ(c.field->text(), was);
            EXPECT_EQ(context->dict().value("context").toMap(), held);
            EXPECT_EQ(model.undoManager().count(), steps);
            runFor(1000);
            EXPECT_EQ(p.server->payloads(239).size(), saves);
            continue;
        }
        const QVariantMap now = context->dict().value("context").toMap();
        EXPECT_EQ(now.value("bgimage_rect").toString(), c.rect);
        EXPECT_EQ(now.value("bgimage_rotate").toDouble(), c.rotate);
        const QStringList v = QString(c.rect).split(',');
        EXPECT_EQ(context->bgimage_rect().toRect(),
                  QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()));
        EXPECT_FLOAT_EQ(context->bgimage_rotate(), float(c.rotate));
        EXPECT_EQ(model.undoManager().count(), steps + 1);
        EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
        EXPECT_EQ(pane.originalImageSizeLabel()->text(), size);
        ASSERT_TRUE(
            processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));
        ASSERT_TRUE(p.serverHasTheLastSave());
        const QVariantMap saved = savedFirstContext(path);
        EXPECT_EQ(saved.value("bgimage_rect").toString(), c.rect);
        EXPECT_EQ(saved.value("bgimage_rotate").toDouble(), c.rotate);
    }
    // The picture moved, grew and turned on the canvas.
    const QImage after = contextOnCanvas(pm);
    after.save(artefactPath("pixelmap_background_placed_after.png"));
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (int y = 0; y < after.height(); y += 4)
        for (int x = 0; x < after.width(); x += 4)
            changed += after.pixel(x, y) != before.pixel(x, y);
    EXPECT_GT(changed, (after.width() / 4) * (after.height() / 4) / 10);

    // A rotation far below the field's step shows as a number the field
    // holds, not as hundreds of zeros.
    typeOverThenReturn(bgRotate, "1e-320");
    if (HasFatalFailure()) return;
    EXPECT_EQ(bgRotate->text(), "0");
    EXPECT_EQ(status->text().toStdString().find("Rotation"), std::string::npos) << status->text().toStdString();
    typeOverThenReturn(bgRotate, "12.5");
    if (HasFatalFailure()) return;

    // Shown for a stored image only; chosen again, it is where it was put.
    QComboBox* background = pane.backgroundPopUp();
    for (const char* other : {"None", "Live stream"}) {
        chooseFromPopUp(background, other);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(bgX->isVisible()) << other;
        EXPECT_FALSE(pane.originalImageSizeLabel()->isVisible()) << other;
    }
    chooseFromPopUp(background, "stage.png");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(bgX->isVisible());
    const QStringList again{bgX->text(), bgY->text(), bgW->text(), bgH->text(), bgRotate->text()};
    EXPECT_EQ(again, QStringList({"120", "-30", "384", "216", "12.5"}));

    // A German sum: the server's file says the turn the field shows.
    const QLocale locale;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(locale); });
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const size_t saves = p.server->payloads(239).size();
    typeOverThenReturn(bgRotate, "1,2+1");
    if (HasFatalFailure()) return;
    EXPECT_EQ(bgRotate->text(), "2,2");
    // The tab's log says the sum in C notation.
    EXPECT_TRUE(logged(pm, "textViewArithmetic: 1,2+1 = 2.2"));
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));
    ASSERT_TRUE(p.serverHasTheLastSave());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray xml = readPmapData(file.readAll()).value_or(QByteArray());
    const qsizetype key = xml.indexOf("<key>bgimage_rotate</key>");
    ASSERT_GE(key, 0);
    EXPECT_EQ(xml.mid(key, 200).split('\n').value(1).trimmed(), "<real>2.2</real>");
}

namespace {

// "Import image from file..." chosen from the background pop-up, the file
// typed into the dialog.
void importFromPopUp(PixelMapUI* pm, const QString& path) {
    typeIntoTheFileDialog(path, [&] {
        chooseFromPopUp(pm->contextPane()->backgroundPopUp(), "Import image from file...", false);
    });
}

// The colour's `channel` is well lit and the other two dark.
bool isMostly(const QColor& c, int (QColor::*channel)() const) {
    const int lit = (c.*channel)();
    return lit > 60 && c.red() + c.green() + c.blue() - lit < lit / 2;
}

// A green picture of 33.5 megapixels in the test's folder, "stage.png":
// the largest a background takes, read and stored on the pool. Empty when
// it could not be written.
QString writeLargePicture(Program& p) {
    QImage picture(5792, 5792, QImage::Format_RGB32);
    picture.fill(QColor(0, 255, 0));
    const QString file = p.dir.filePath("stage.png");
    return picture.save(file) ? file : QString();
}

}  // namespace

// A live session with its first context selected and its pane shown.
class PixelMapBackgroundImport : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        p.startLive(uint16_t(58600 + 3 * __LINE__));
        if (HasFatalFailure()) return;
        p.pm->selectContextNum(1, true);
        ASSERT_TRUE(processUntil([&] { return p.pm->contextPane()->isVisible(); }, 3000));
        QApplication::setActiveWindow(p.pm->window());
    }

    Program p;
};

// A 320 x 180 picture imported in a live session: it is stored as a TIFF the
// program reads back (on this machine without Qt's TIFF plugin too), shows
// behind the context with its size beside the placement fields, is one
// step, and reaches the server's file.
TEST_F(PixelMapBackgroundImport, AnImportedImageShowsWithItsSize) {
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    PmContextPane& pane = *pm->contextPane();
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(QColor(0, 255, 0));
    const QString file = p.dir.filePath("wall.png");
    ASSERT_TRUE(picture.save(file));
    const int steps = model.undoManager().count();
    const size_t saves = p.server->payloads(239).size();

    importFromPopUp(pm, file);
    if (HasFatalFailure()) return;
    QLabel* size = pane.originalImageSizeLabel();
    ASSERT_TRUE(processUntil([&] { return model.undoManager().count() == steps + 1; }, 10000));
    EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
    EXPECT_EQ(pane.backgroundPopUp()->currentText(), "wall.png");
    EXPECT_TRUE(size->isVisible());
    EXPECT_EQ(size->text().toStdString(), "Original Image Size:\n320 x 180");
    const QImage shown = contextOnCanvas(pm);
    shown.save(artefactPath("pixelmap_background_imported.png"));
    ASSERT_TRUE(model.selectedContext()->hasBgImage());
    // Green between the grid lines, dimmed by the context's ghosting, where
    // a context without a picture shows its own colour.
    int green = 0;
    for (int y = 0; y < shown.height(); y += 4)
        for (int x = 0; x < shown.width(); x += 4)
            green += isMostly(shown.pixelColor(x, y), &QColor::green);
    EXPECT_GT(green, (shown.width() / 4) * (shown.height() / 4) / 2);
    p.program->window->grab().save(artefactPath("pixelmap_background_imported_window.png"));

    // The server's file holds the picture and the context names it.
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > saves; }, 10000));
    ASSERT_TRUE(p.serverHasTheLastSave(10000));
    const QString path = model.pixelMapFile().fileName();
    EXPECT_EQ(savedFirstContext(path).value("ctx_bgimage").toString(), "wall.png");
    const QByteArray stored = savedDocument(path).value("bgImages").toMap().value("wall.png").toByteArray();
    EXPECT_TRUE(BaselineTiff::isTiff(stored));
    QSize read;
    EXPECT_EQ(BoundedImageReader::read(stored, &read).pixelColor(160, 90), QColor(0, 255, 0));
    EXPECT_EQ(read, QSize(320, 180));
}

// Pictures past the limit every stored picture is read with: each refused
// with its name and the reason on the status line, no step, nothing stored
// or sent.
TEST_F(PixelMapBackgroundImport, AnImagePastTheReadersLimitIsRefusedWithWhy) {
    PixelMapModel& model = p.pm->model();
    const QString limit = QStringLiteral("past the largest image this program reads (16384 pixels a side, "
                                         "%1 pixels in all).")
                              .arg(BoundedImageReader::maxPixels());
    struct Case {
        const char* name;
        QByteArray data;
        QString said;
        bool german = false;  // in de_DE: said and logged in C notation all the same
    };
    const QByteArray xbm = "#define huge_width 8200\n#define huge_height 8200\nstatic char huge_bits[] = {\n0x00,0x00};\n";
    const Case cases[] = {
        {"huge.xbm", xbm, "Cannot import 'huge.xbm' as a background image: it is 8200 x 8200 pixels, " + limit},
        {"claims.png", pngClaiming(100000),
         "Cannot import 'claims.png' as a background image: it is 100000 x 100000 pixels, " + limit},
        {"riesig.xbm", xbm, "Cannot import 'riesig.xbm' as a background image: it is 8200 x 8200 pixels, " + limit,
         true},
    };
    const QLabel* status = p.program->window->statusLine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DecimalCommaLocale> german;
        if (!enterDecimalCommaLocaleFor(c.german, german)) continue;
        const QString file = p.dir.filePath(c.name);
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.data);
        }
        const int steps = p.pm->model().undoManager().count();
        const size_t saves = p.server->payloads(239).size();
        importFromPopUp(p.pm, file);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(processUntil([&] { return status->text() == c.said; }, 10000)) << status->text().toStdString();
        EXPECT_TRUE(logged(p.pm, "Warning: " + c.said));
        p.program->window->grab().save(artefactPath(QStringLiteral("pixelmap_background_refused_%1.png").arg(c.name)));
        runFor(1000);
        EXPECT_EQ(model.undoManager().count(), steps);
        EXPECT_FALSE(model.pixelMapFile().dict().value("bgImages").toMap().contains(c.name));
        EXPECT_EQ(model.selectedContext()->bgImageName(), "");
        EXPECT_EQ(p.pm->contextPane()->backgroundPopUp()->currentText(), "None");
        EXPECT_EQ(p.server->payloads(239).size(), saves);
    }
}

// A 33.5-megapixel picture: read, decoded and stored on the program's pool
// under a progress window, the window answering throughout. Esc cancels and
// leaves the document, its undo and the server as they were; left to run,
// it lands as one step and shows.
TEST_F(PixelMapBackgroundImport, ALargeImageIsImportedOffTheMainThreadWithProgress) {
    PixelMapModel& model = p.pm->model();
    PmContextPane& pane = *p.pm->contextPane();
    const QString file = writeLargePicture(p);
    ASSERT_FALSE(file.isEmpty());
    const int steps = model.undoManager().count();
    const size_t saves = p.server->payloads(239).size();

    // Held until its window is seen and Esc pressed, however fast the
    // machine reads it.
    HeldBackWork held;
    ASSERT_TRUE(processUntil([&] { return held.holding(); }, 5000));
    importFromPopUp(p.pm, file);
    if (HasFatalFailure()) return;
    QPointer<HUDProgressWindow> progress = progressAfterAWhile("Import image from file...");
    ASSERT_FALSE(progress.isNull()) << "no progress window";
    progress->grab().save(artefactPath("pixelmap_background_import_progress.png"));
    held.release();
    ASSERT_TRUE(cancelWithEsc(progress));
    EXPECT_EQ(model.undoManager().count(), steps);
    EXPECT_FALSE(model.pixelMapFile().dict().value("bgImages").toMap().contains("stage.png"));
    EXPECT_EQ(pane.backgroundPopUp()->currentText(), "None");
    EXPECT_EQ(p.server->payloads(239).size(), saves);

    kelo::test::MainThreadBlockProbe block(10);
    HeldBackWork heldAgain;
    ASSERT_TRUE(processUntil([&] { return heldAgain.holding(); }, 5000));
    importFromPopUp(p.pm, file);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(processUntil([] { return progressWindow() != nullptr; }, 5000)) << "no progress window";
    heldAgain.release();
    ASSERT_TRUE(processUntil([&] { return model.undoManager().count() == steps + 1; }, 120000));
    EXPECT_EQ(pane.originalImageSizeLabel()->text().toStdString(), "Original Image Size:\n5792 x 5792");
    OmPixelMapView& view = *p.pm->pixelMapView();
    ASSERT_TRUE(processUntil(
        [&] {
            view.glWidget()->update();
            return model.selectedContext()->hasBgImage();
        },
        60000));
    const qint64 longest = block.longest();
    const QImage shown = contextOnCanvas(p.pm);
    shown.save(artefactPath("pixelmap_background_large_imported.png"));
    // Green between the grid lines (the picture's top left corner, a pixel
    // of it to a context pixel).
    const QPoint middle(shown.width() / 2 + 3, shown.height() / 2 + 3);
    EXPECT_TRUE(isMostly(shown.pixelColor(middle), &QColor::green)) << shown.pixelColor(middle).name().toStdString();
    EXPECT_LT(longest, 1000) << "the window did not answer for " << longest << " ms";
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > saves; }, 30000));
}

// A large picture imported into Context 1 while Context 2 becomes the
// selected one during the read: it lands in Context 1, the context it was
// imported for, as one step, and reaches the server's file; Context 2 and
// its choice stay as they were.
TEST(PixelMapBackgroundInTheProgram, AnImportLandsInTheContextItWasAskedFor) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58600 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    p.writeShow({pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1)}),
                 pmtest::context(qint64(2), {pmtest::fixture("Bar3", qint64(0), 4)})});
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    ASSERT_EQ(model.contextList().size(), 2u);
    p.pm->selectContextNum(1, true);
    ASSERT_TRUE(processUntil([&] { return p.pm->contextPane()->isVisible(); }, 3000));
    QApplication::setActiveWindow(p.pm->window());
    const QString file = writeLargePicture(p);
    ASSERT_FALSE(file.isEmpty());
    const int steps = model.undoManager().count();
    const size_t saves = p.server->payloads(239).size();

    // The read is held until the program has moved on, however fast the
    // machine reads it.
    HeldBackWork held;
    ASSERT_TRUE(processUntil([&] { return held.holding(); }, 5000));
    importFromPopUp(p.pm, file);
    if (HasFatalFailure()) return;
    QPointer<HUDProgressWindow> progress = progressAfterAWhile("Import image from file...", [&] {
        // The progress window holds the operator's input back, so the
        // change comes from the program, as a reload of the document would.
        p.pm->selectContextNum(2, true);
    });
    ASSERT_FALSE(progress.isNull()) << "no progress window";
    ASSERT_EQ(model.selectedContext()->unique_id(), 2);
    held.release();
    ASSERT_TRUE(processUntil([&] { return model.undoManager().count() == steps + 1; }, 120000))
        << "the import was dropped";
    EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
    EXPECT_EQ(model.contextForUniqueId(1)->bgImageName(), "stage.png");
    EXPECT_EQ(model.contextForUniqueId(2)->bgImageName(), "");
    EXPECT_EQ(model.selectedContext()->unique_id(), 2);
    EXPECT_EQ(p.pm->contextPane()->backgroundPopUp()->currentText(), "None") << "Context 2's own choice";
    p.program->window->grab().save(artefactPath("pixelmap_background_import_other_context.png"));
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > saves; }, 30000));
    ASSERT_TRUE(p.serverHasTheLastSave(30000));
    EXPECT_EQ(savedFirstContext(model.pixelMapFile().fileName()).value("ctx_bgimage").toString(), "stage.png");
}

// A document whose stored background cannot be decoded: the pane says so
// where the size would be, and the status line says why.
TEST(PixelMapBackgroundInTheProgram, AStoredImageThatCannotBeDecodedSaysSo) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58600 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    QVariantMap ctx = pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1)});
    QVariantMap settings = ctx["context"].toMap();
    settings["ctx_bgimage"] = "plan.png";
    ctx["context"] = settings;
    QVariantMap doc = pmtest::document({ctx});
    doc["bgImages"] = QVariantMap{{"plan.png", pmtest::png(QSize(192, 108)).chopped(20)}};
    doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    {
        QFile out(p.folder + "/001.Show.pmap");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(*pmapDataWithDictionary(doc, false));
    }
    // The session opens the document with its first context shown, before
    // the canvas has tried the picture: the pane catches up once it has.
    p.beginSession();
    if (HasFatalFailure()) return;
    PmContextPane& pane = *p.pm->contextPane();
    ASSERT_TRUE(processUntil([&] { return pane.isVisible(); }, 3000));
    EXPECT_EQ(pane.backgroundPopUp()->currentText(), "plan.png");
    const QString said = "The background image 'plan.png' cannot be decoded: the image data is damaged or cut "
                         "short (Unable to read image data).";
    const QLabel* status = p.program->window->statusLine();
    EXPECT_TRUE(processUntil([&] { return status->text() == said; }, 5000)) << status->text().toStdString();
    EXPECT_EQ(pane.originalImageSizeLabel()->text().toStdString(), "Original Image Size:\ncannot be decoded");
    EXPECT_EQ(pane.originalImageSizeLabel()->toolTip(), said);
    p.program->window->grab().save(artefactPath("pixelmap_background_undecodable.png"));
}

// The machine's cameras as the device listing gives them: two cameras and a
// capture card. Opening one is noted and gives a camera that runs.
struct TwoCameras : PmCameraDevices {
    struct Running : PmCameraFrameSource {
        bool start(FrameHandler) override { return running = true; }
        void stop(std::function<void()> stopped) override {
            running = false;
            if (stopped) stopped();
        }
        bool isRunning() const override { return running; }
        bool running = false;
    };
    QList<PmCameraDevice> devices() override {
        return {{"Front Cam", "cam-a"}, {"Blackmagic Intensity", "bm-1"}, {"Back Cam", "cam-b"}};
    }
    std::unique_ptr<PmCameraFrameSource> open(const QString& id) override {
        opened << id;
        return std::make_unique<Running>();
    }
    QStringList opened;
};

// "AVFoundation" shows the camera pop-up: "None" and each camera as
// "name:id" (no capture card). A camera chosen is one step, stored in
// "ctx_avfsourcename", sent, and started at once.
TEST(PixelMapBackgroundInTheProgram, TheCameraIsChosenFromTheMachinesCameras) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    TwoCameras cameras;
    Program p;
    p.startLive(uint16_t(58600 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PmCameraDevices::install(&cameras);
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    const QString path = model.pixelMapFile().fileName();
    pm->selectContextNum(1, true);
    ASSERT_TRUE(processUntil([&] { return pm->contextPane()->isVisible(); }, 3000));
    QApplication::setActiveWindow(pm->window());
    PmContextPane& pane = *pm->contextPane();
    PmContext* context = model.selectedContext();
    QComboBox* camera = pane.cameraPopUp();
    EXPECT_FALSE(camera->isVisible());

    chooseFromPopUp(pane.backgroundPopUp(), "AVFoundation");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(context->usesAvfImage());
    ASSERT_TRUE(camera->isVisible());
    EXPECT_TRUE(pane.findChild<QLabel*>("cameraLabel")->isVisible());
    EXPECT_FALSE(pane.backgroundXField()->isVisible()) << "placement is for a stored image";
    QStringList items;
    for (int i = 0; i < camera->count(); ++i) items << camera->itemText(i);
    EXPECT_EQ(items, QStringList({"None", "Front Cam:cam-a", "Back Cam:cam-b"}));
    EXPECT_EQ(camera->currentText(), "None");
    EXPECT_TRUE(context->avfSourceName().isEmpty()) << "no camera taken unasked";

    for (const char* chosen : {"Back Cam:cam-b", "Front Cam:cam-a"}) {
        SCOPED_TRACE(chosen);
        const int steps = model.undoManager().count();
        const size_t saves = p.server->payloads(239).size();
        const qsizetype opened = cameras.opened.size();
        chooseFromPopUp(camera, chosen);
        if (HasFatalFailure()) return;
        EXPECT_EQ(context->avfSourceName(), chosen);
        EXPECT_EQ(model.undoManager().count(), steps + 1);
        EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
        ASSERT_EQ(cameras.opened.size(), opened + 1) << "started on the choice";
        EXPECT_EQ(cameras.opened.last(), QString(chosen).section(':', 1));
        PmContextCapture* capture = pm->pixelMapView()->backgrounds().capture(context->unique_id());
        ASSERT_NE(capture, nullptr);
        EXPECT_TRUE(capture->isRunning());
        EXPECT_EQ(capture->currentDeviceId(), QString(chosen).section(':', 1));
        ASSERT_TRUE(
            processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));
        ASSERT_TRUE(p.serverHasTheLastSave());
        EXPECT_EQ(savedFirstContext(path).value("ctx_avfsourcename").toString(), chosen);
    }
    // Undone with its key, the pop-up shows the camera before.
    QTest::keyClick(focusedWidget() ? QApplication::focusWidget() : pm, Qt::Key_Z,
                    Qt::ControlModifier);
    context = model.selectedContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->avfSourceName(), "Back Cam:cam-b");
    EXPECT_EQ(camera->currentText(), "Back Cam:cam-b");

    chooseFromPopUp(pane.backgroundPopUp(), "None");
    if (HasFatalFailure()) return;
    EXPECT_FALSE(camera->isVisible());
    PmCameraDevices::install(nullptr);
}

KELO_TEST_MAIN_GUI()
