/*
 * Checks the text, geometry and drawing helpers behind the server cells, then the cells' own
 * aspect-ratio, info-text and thumbnail logic. Much of what is fixed here is behaviour at the
 * edges: NaN, zero, negative and oversized input. Two small subclasses open up a cell: one gives
 * direct access to its thumbnail slots, the other lays out and paints four parts of its own
 * through drawWithFrame. Pixel tests render into an image and compare it with colours from the
 * palette the helpers draw with.
 */
#include "status/KeloRemoteCell.h"
#include "graphics/StretchImage.h"
#include "hud/theme/FPColorPalette.h"
#include "hud/theme/KeloUIAttributes.h"
#include "platform/UserDefaults.h"
#include "serverlink/keloLayerProgressRec.h"
#include "status/StatusConstants.h"

#include "StatusTestSupport.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QFontMetricsF>
#include <QPainter>

#include <climits>
#include <cstring>

KELO_TEMP_DEFAULTS();

namespace {

using statustest::RecordingHost;

bool near(const QColor& a, const QColor& b) {
    return nearColour(a, b, 6);
}

const KeloUIAttributes* attrs() {
    return KeloUIAttributes::attributes();
}

// Times are seconds in units of 1/256: 0x1000 is 4096 / 256 = 16 s, and 128 is half a second,
// which gives frame 15 at 30 fps and frame 12 at 25 fps (12.5 cut down). A NaN or infinite rate
// must give the same text as 30 fps.
TEST(Timecode, TwoArgumentForm) {
    const struct {
        int time;
        float fps;
        const char* text;
    } cases[] = {
        {0x1000, 0, "00:00:16:00"},
        {252, 30, "00:00:01:00"},  // fraction + 4 carries into the seconds
        {128, 30, "00:00:00:15"},
        {256 * 3661 + 128, 25, "01:01:01:12"},
        {256 * 360000, 30, "100:00:00:00"},  // hours are not wrapped
        {128, std::numeric_limits<float>::quiet_NaN(), "00:00:00:15"},
        {128, std::numeric_limits<float>::infinity(), "00:00:00:15"},
    };
    for (const auto& c : cases) EXPECT_EQ(i24_8toTC(c.time, c.fps), c.text) << c.time;
    // The carry addition would overflow at the largest int; only a non-empty text is required
    // here.
    EXPECT_FALSE(i24_8toTC(INT_MAX, 30).isEmpty());
}

// The rectangle is at least two points narrower than the text, so something in the middle has to
// go. The two outputs differ in kind: x is where the drawing starts, the left edge once the text
// is cut, while width is that of the uncut text, not of what is left.
TEST(MiddleTruncation, CutsTheMiddleAndKeepsBothEnds) {
    const QString text = QStringLiteral("Projector Left Stage");
    const double full = QFontMetricsF(cellFont(attrs(), 12)).horizontalAdvance(text);
    double width = 0;
    double x = 0;
    // One character too narrow.
    const QRectF rect(5, 0, std::trunc(full) - 2, 16);
    const QString cut = truncateStringMiddle(text, rect, &width, &x, 12, attrs());
    EXPECT_EQ(cut.count(QChar(0x2026)), 1);
    EXPECT_LE(cut.size(), text.size() - 1);
    EXPECT_TRUE(cut.startsWith("Proj") && cut.endsWith("tage")) << cut.toStdString();
    EXPECT_EQ(x, 5);
    EXPECT_EQ(width, std::trunc(full) + 1);
    // Fits: unchanged, right-aligned.
    EXPECT_EQ(truncateStringMiddle(text, QRectF(0, 0, 1000, 16), &width, &x, 12, attrs()), text);
    // The free space, cut to whole points, becomes x: a text 120.4 points wide would start at 879.
    EXPECT_EQ(x, std::trunc(1000 - full));
}

// A long display name beside the server's "Online": what is left of it
// fits its place whatever its letters' widths, so that it never runs under
// its neighbour.
TEST(MiddleTruncation, WhatIsLeftFitsItsPlaceForAnyLetters) {
    for (const QString& text :
         {QString(78, QChar('W')), QStringLiteral("MAIN STAGE PROJECTION SERVER WEST WING UPPER BALCONY "
                                                  "LEFT SIDE NUMBER TWO OF THREE"),
          QString(78, QChar('i')), QStringLiteral("Ω東京ステージ😀").repeated(8)}) {
        for (const double room : {60.0, 150.0, 300.0}) {
            const QString cut =
                truncateStringMiddle(text, QRectF(0, 0, room, 16), nullptr, nullptr, 13, attrs());
            const double drawn = QFontMetricsF(cellFont(attrs(), 13)).horizontalAdvance(cut);
            EXPECT_LE(drawn, room) << cut.toStdString();
            if (cut != text) {
                EXPECT_EQ(cut.count(QChar(0x2026)), 1) << cut.toStdString();
            }
            EXPECT_EQ(cut.front(), text.front());
            // An emoji takes two UTF-16 units; a cut between them would leave an invalid string.
            EXPECT_TRUE(cut.isValidUtf16());
        }
    }
}

TEST(MiddleTruncation, BadSizesAndScriptsStayDefined) {
    const QString text = QStringLiteral("Ωμέγα 😀😀😀😀😀😀😀 東京ステージ");
    for (const int size : {0, -12, 12, 400})
        for (const double w : {0.0, -50.0, 40.0, qQNaN(), 1e9}) {
            const QString cut =
                truncateStringMiddle(text, QRectF(0, 0, w, 10), nullptr, nullptr, size, attrs());
            EXPECT_TRUE(cut.isValidUtf16()) << size << " " << w;
            EXPECT_LE(cut.size(), text.size());
        }
    EXPECT_EQ(truncateStringMiddle(QString(), QRectF(0, 0, 10, 10), nullptr, nullptr, 12, attrs()),
              QString());
    // Starts positive so that the later check for zero or less can pass only if the helper has
    // written to it.
    int descender = 1;
    // A size of zero or less, or a text too tall for the 20 point frame, leaves the frame where it
    // was.
    for (const int size : {0, -4, 100, 1000})
        EXPECT_EQ(adjustFrameToVerticallyCenterText(QRectF(0, 0, 50, 20), size, &descender),
                  QRectF(0, 0, 50, 20));
    const QRectF centred = adjustFrameToVerticallyCenterText(QRectF(0, 0, 50, 40), 12, &descender);
    EXPECT_LE(descender, 0);
    EXPECT_GT(centred.y(), 0);
    EXPECT_NEAR(centred.center().y(), 20, 1);
}

// A cell whose two slots the test fills directly.
class SlotCell : public KeloRemoteCell {
public:
    thumbref one, two;
    thumbref* getThumbNail() override { return &one; }
    thumbref* getThumbNail2() override { return &two; }
    void setRunning(bool running) { isRunning_ = running; }
};

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

// Each slot that holds an image votes with the ratio of its original size: exactly 1.4 still
// counts as 4:3, 1500 / 1000 = 1.5 counts as 16:9, and one 16:9 vote is enough. The result is
// remembered in the user defaults under the server's name, true meaning 16:9.
TEST(AspectRatio, VoteAndMemory) {
    KeloObject kelo;
    kelo.setName("Kelo on A");
    RecordingHost host;
    SlotCell cell;
    cell.setView(&host);
    cell.setKeloObject(&kelo);
    cell.one.image = picture(140, 100);
    cell.one.originalSize = QSizeF(1400, 1000);  // exactly 1.4: stays 4:3
    cell.updateAspectRatio();
    EXPECT_FALSE(cell.isAspect_16x9());
    EXPECT_FALSE(host.needsLayout);

    cell.two.image = picture(150, 100);
    cell.two.originalSize = QSizeF(1500, 1000);  // a 16:9 vote wins
    cell.updateAspectRatio();
    EXPECT_FLOAT_EQ(cell.thumbAspect(), 16.0f / 9.0f);
    EXPECT_TRUE(cell.forceTotalRedraw());
    EXPECT_TRUE(host.needsLayout);
    EXPECT_TRUE(cell.isAspect_16x9());
    EXPECT_TRUE(UserDefaults::standard()
                    .object(kAspectRatioForKeloKey)
                    .toMap()
                    .value("Kelo on A")
                    .toBool());

    // Clearing the image alone withdraws the vote; the slot still carries its 1500 by 1000
    // original size.
    cell.two.image = QImage();  // only the 4:3 vote is left
    cell.updateAspectRatio();
    EXPECT_FLOAT_EQ(cell.thumbAspect(), 4.0f / 3.0f);

    // A layer cell changes only itself; a zero-height original does not vote.
    SlotCell layerCell;
    // The number makes this a layer cell. Its image is 16 by 9, but with an original height of 0
    // the ratio must not be taken from the image instead.
    layerCell.setLayerNumber(2);
    layerCell.setKeloObject(&kelo);
    layerCell.one.image = picture(16, 9);
    layerCell.one.originalSize = QSizeF(16, 0);
    layerCell.updateAspectRatio();
    EXPECT_FLOAT_EQ(layerCell.thumbAspect(), 4.0f / 3.0f);
    layerCell.setIsAspect_16x9(true);
    // The 4:3 result above turned the stored value from true to false, and setting this layer cell
    // to 16:9 must not turn it back.
    EXPECT_FALSE(UserDefaults::standard()
                     .object(kAspectRatioForKeloKey)
                     .toMap()
                     .value("Kelo on A")
                     .toBool());
}

// The width has to hold two 16:9 thumbnails plus 60 points at either ratio, so a cell keeps its
// width when the ratio switches. A height of 54 needs 2 * 96 + 60 = 252; 55 gives 97.8, cut to 97,
// so 254.
TEST(CellWidth, IsAtLeastTwoSixteenByNineThumbnailsWide) {
    for (const int height : {0, 54, 55, 80, 200}) {
        const int w = int(height * 16.0 / 9.0);
        EXPECT_GE(KeloRemoteCell::widthForThumbHeight(height, 4.0f / 3.0f), 2 * w + 60);
        EXPECT_EQ(KeloRemoteCell::widthForThumbHeight(height, 4.0f / 3.0f),
                  KeloRemoteCell::widthForThumbHeight(height, 16.0f / 9.0f));
    }
}

TEST(InfoTexts, LayerInformation) {
    SlotCell cell;
    keloLayerProgressRec rec{};
    EXPECT_EQ(cell.appendLayerInfo(&rec, ""), "\n-Idle");
    rec.level = 0.5f;
    rec.flags = 0x100;
    // The high and low byte are shown as two numbers of three digits: 3 * 256 + 7 reads 003.007.
    rec.media = 3 * 256 + 7;
    std::strcpy(rec.texname, "Wasser-Ωμέγα.mov");
    EXPECT_EQ(cell.appendLayerInfo(&rec, "L"), "L\n-Media: 003.007\n  Wasser-Ωμέγα.mov");
    // Three bits beside 0x100 give only two lines, as 0x1 and 0x4 together lead to one line about
    // audio. With 0x100 alone, the flags part is left out.
    rec.flags = 0x100 | 0x4 | 0x1 | 0x40;
    EXPECT_EQ(cell.appendLayerInfo(&rec, ""),
              "\n-Media: 003.007\n  Wasser-Ωμέγα.mov\n-Flags:\n ✓\tCannot play audio due to "
              "playmode!\n ✓\tHad Error");
    rec.flags = 0x102;
    // Reading on to a terminator would run past the field. The 64 letters counted below are the
    // whole field, as no other word in the text contains an x.
    std::memset(rec.texname, 'x', sizeof rec.texname);  // no terminating NUL
    const QString text = cell.appendLayerInfo(&rec, "");
    EXPECT_TRUE(text.endsWith("\n-Flags:\n\tNot Playing Audio\n\tNo Errors"));
    EXPECT_EQ(text.count('x'), 64);
    EXPECT_EQ(cell.appendLayerInfo(nullptr, "x"), "x\n-Idle");
}

TEST(InfoTexts, ServerInformation) {
    KeloObject kelo;
    SlotCell cell;
    cell.setKeloObject(&kelo);
    EXPECT_EQ(cell.appendServerInfo("A"), "A\n• Not Found on Network");
    kelo.setAddress(0x0A000009, 0x0A000009);
    const QString notRunning = cell.appendServerInfo("A");
    EXPECT_TRUE(notRunning.contains("\n• Not Running\nKelo Daemon version unknown"));
    statustest::fillServer(kelo, 3, 0);
    cell.setRunning(true);
    const QString running = cell.appendServerInfo("A");
    EXPECT_TRUE(running.contains("\n- Layers: 3\n- Universe: 7\n")) << running.toStdString();
}

// The slot names the picture it wants in imageRequest. The result of updateThumb tells whether the
// slot's picture changed, and a change marks the given part dirty.
TEST(Thumbnails, SlotFollowsTheServersPicture) {
    KeloObject kelo;
    statustest::fillServer(kelo, 2, 0);
    thumbref slot;
    slot.imageRequest = statustest::outputRequest(kelo);
    CellRect part;
    EXPECT_FALSE(updateThumb(&slot, &kelo, &part));  // nothing arrived
    statustest::setPreview(kelo, slot.imageRequest, statustest::jpeg(160, 90, Qt::red), {160, 90},
                           {1920, 1080});
    EXPECT_TRUE(updateThumb(&slot, &kelo, &part));
    EXPECT_TRUE(part.dirty());
    EXPECT_EQ(slot.image.size(), QSize(160, 90));
    EXPECT_FALSE(updateThumb(&slot, &kelo, &part));  // same picture
    // A JPEG announced at a size other than its own, then garbage: the slot
    // keeps a sound picture.
    statustest::setPreview(kelo, slot.imageRequest, statustest::jpeg(64, 64, Qt::blue), {160, 90},
                           {1920, 1080});
    // The result is not checked, since keeping the old picture or taking the new one are both
    // acceptable; only an empty slot is not.
    updateThumb(&slot, &kelo, &part);
    EXPECT_FALSE(slot.image.isNull());
    statustest::setPreview(kelo, slot.imageRequest, QByteArray("\xFF\xD8garbage", 9), {160, 90},
                           {0, 0});
    updateThumb(&slot, &kelo, &part);
    EXPECT_FALSE(slot.image.isNull());
    // No server: the slot lets its picture go.
    EXPECT_TRUE(updateThumb(&slot, nullptr, &part));
    EXPECT_TRUE(slot.image.isNull());
    // Letting the picture go counted as a change once; now the slot is already empty, so the
    // answer is false. The part may be null.
    EXPECT_FALSE(updateThumb(&slot, nullptr, nullptr));
    EXPECT_FALSE(updateThumb(nullptr, &kelo, &part));
}

// The test cell of the drawing helpers: every helper in the palette's colours.
class HelperCell : public KeloRemoteCell {
public:
    QString name = QStringLiteral("Ωμέγα 東京 Stage");
    keloLayerProgressRec rec{};

protected:
    // The order fixes the indices the drawing code uses. The y values count up from the cell's
    // bottom: with the frame's bottom at 110, the preview at y 60 and 30 high lands at 110 - 60 -
    // 30 = 20 in the image.
    void buildRectList() override {
        addCellRect(QRectF(10, 60, 100, 30));  // 0 bevelled preview
        addCellRect(QRectF(10, 10, 14, 14));   // 1 badge
        addCellRect(QRectF(30, 8, 150, 16));   // 2 name
        addCellRect(QRectF(120, 60, 60, 30));  // 3 flag marks
    }
    void drawStructure() override {
        // The background covers the whole cell, so it has to go down before the bezel.
        ctx()->fillRect(layerRect(QRectF(QPointF(0, 0), currSize())), attrs()->bgCol());
        drawBezelForCGRectInContext(*ctx(), layerRect(rectlist()[0]->rect()), attrs(), 3, 3);
    }
    void drawDirtyParts() override {
        drawCollection(2, true, *ctx(), layerRect(rectlist()[1]->rect()));
        drawStringInRect(name, layerRect(rectlist()[2]->rect()), *ctx(), attrs(), 12);
        drawLayerIcons(&rec, false, layerRect(rectlist()[3]->rect()), *ctx(), attrs());
        for (const auto& r : rectlist()) r->setDirty(false);
    }
};

TEST(HelperDrawing, TestCellInThePalettesColours) {
    // Made first: the cell keeps the host it drew for, and forgets its
    // thumbnails there as it goes.
    RecordingHost host;
    HelperCell cell;
    cell.rec.level = 0.5f;
    cell.rec.flags = 0x100 | 0x40;
    // A length of 100 s beside a preview 100 points wide makes one second one point: the range
    // runs from 10 + 20 = 30 to 90, and the playhead stands at 60.
    cell.rec.length = 256 * 100;
    cell.rec.in_pt = 256 * 20;
    cell.rec.out_pt = 256 * 80;
    cell.rec.posn = 256 * 50;
    QImage view = canvas(200, 110);
    view.fill(Qt::black);
    const QRectF frame(0, 10, 200, 100);
    cell.setFrame(frame);
    {
        // The inner block ends the painter before the image is saved and its pixels are read.
        QPainter painter(&view);
        cell.drawWithFrame(painter, frame, &host);
        // The bars of the same layer without its error flag, which would drop the time scale.
        keloLayerProgressRec playing = cell.rec;
        playing.flags = 0x100;
        const QRectF preview = QRectF(10, frame.bottom() - 90, 100, 30);
        drawProgressIndicator(&playing, preview, painter, attrs());
        drawOpacityIndicator(&playing, preview, painter, attrs());
    }
    ASSERT_TRUE(view.save(artefactPath("status-helper-cell.png")));

    // Sunken bevel outside the preview (y 20..50 on screen): dark above, lit below.
    EXPECT_RGB(view.pixelColor(50, 18), attrs()->drkCol());
    EXPECT_RGB(view.pixelColor(50, 52), attrs()->litCol());
    EXPECT_RGB(view.pixelColor(8, 40), attrs()->angCol());
    EXPECT_RGB(view.pixelColor(50, 30), attrs()->bgCol());
    // Level bar: half of the 30-point preview, left of it.
    EXPECT_RGB(view.pixelColor(6, 40), attrs()->opacityCol());
    // Half of 30 points is 15, filled from the bottom, so the bar covers y 35 to 50 and this point
    // is still background.
    EXPECT_RGB(view.pixelColor(6, 30), attrs()->bgCol());
    // Range bar 20..80 % of 100 points below the preview, playhead at 50 %.
    EXPECT_RGB(view.pixelColor(40, 54), kFPColorHighlightAmber);
    EXPECT_RGB(view.pixelColor(100, 54), attrs()->bgCol());
    EXPECT_RGB(view.pixelColor(60, 54), attrs()->playheadCol());
    // Master badge of the letter c in amber.
    EXPECT_RGB(view.pixelColor(13, 94), kFPColorHighlightAmber);
    // Error mark (third slot) in red; the audio slot stays background.
    EXPECT_RGB(view.pixelColor(185, 20 + int(30 * 0.9 / 4 * 2) + 1), attrs()->redStateCol());
    // The name is drawn in the text colour: some pixels of the name row come near it.
    int textPixels = 0;
    // Pixels are counted because where the glyphs fall depends on the font; the wide tolerance
    // lets partly covered edges count.
    for (int x = 30; x < 180; ++x)
        for (int y = 86; y < 104; ++y)
            if (nearColour(view.pixelColor(x, y), attrs()->textCol(), 40)) ++textPixels;
    EXPECT_GT(textPixels, 20);
}

TEST(HelperDrawing, NamesInAnyScriptAreNotReplaced) {
    // Draws a text into a fresh image. Had the letters been turned into question marks on the way,
    // the two pictures of a pair would be equal.
    auto render = [](const QString& text) {
        QImage image = canvas(160, 20);
        QPainter painter(&image);
        drawStringInRect(text, QRectF(0, 0, 160, 20), painter, attrs(), 12);
        return image;
    };
    EXPECT_NE(render(QStringLiteral("Ωμέγα")), render(QStringLiteral("?????")));
    EXPECT_NE(render(QStringLiteral("東京")), render(QStringLiteral("??")));
}

TEST(HelperDrawing, BadInputDrawsDefinedResults) {
    QImage image = canvas(60, 60);
    QPainter painter(&image);
    keloLayerProgressRec rec{};
    rec.flags = 0x100;
    rec.level = qQNaN();
    rec.length = 0;  // duration 0
    rec.out_pt = 10;
    rec.posn = 5;
    drawProgressIndicator(&rec, QRectF(10, 10, 40, 20), painter, attrs());
    drawOpacityIndicator(&rec, QRectF(10, 10, 40, 20), painter, attrs());
    rec.level = 7.0f;  // above 1: a full bar, no more
    drawOpacityIndicator(&rec, QRectF(10, 10, 40, 20), painter, attrs());
    // The rectangle is 20 high from y 10, so a full bar ends at its top edge. A level of 7 without
    // a limit would be 140 points tall and colour the point at y 8 too.
    EXPECT_RGB(image.pixelColor(7, 10), attrs()->opacityCol());
    EXPECT_EQ(image.pixelColor(7, 8).alpha(), 0);
    drawProgressIndicator(nullptr, QRectF(), painter, attrs());
    drawLayerIcons(nullptr, true, QRectF(), painter, attrs());
    // A rectangle smaller than its corners, negative and zero widths.
    drawBezelForCGRectInContext(painter, QRectF(0, 0, 3, 3), attrs(), 10, 0);
    drawBezelForCGRectInContext(painter, QRectF(0, 0, -5, 8), attrs(), 2, 0);
    drawBezelForCGRectInContext(painter, QRectF(0, 40, 10, 10), attrs(), -2, 2);
    EXPECT_EQ(image.pixelColor(5, 45).alpha(), 0);
    drawStringInRect(QString(), QRectF(0, 0, 10, 10), painter, attrs(), 0);
    drawStringInRect("x", QRectF(0, 0, 0, 0), painter, attrs(), -12);
    EXPECT_EQ(drawStringRight(QString(), QRectF(0, 0, 30, 10), painter, attrs(), 10), 0);
    EXPECT_EQ(drawStringRight("abc", QRectF(0, 0, 30, 10), painter, attrs(), 0), 0);
    // Letters run from 0 to 25, and an index on either side gives null. The check for 25 is an
    // ASSERT because the image is dereferenced after it.
    EXPECT_EQ(collectionImage(26, false), nullptr);
    EXPECT_EQ(collectionImage(-1, true), nullptr);
    ASSERT_NE(collectionImage(25, false), nullptr);
    EXPECT_EQ(collectionImage(25, false)->cgImageRef().size(), QSize(14, 14));
    drawCollection(99, false, painter, QRectF(0, 0, 14, 14));
}

}  // namespace

KELO_TEST_MAIN_GUI()
