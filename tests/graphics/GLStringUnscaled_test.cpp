/*
 * Checks how a label renders its text into an image, chooses between a full and a small size, and
 * works out where the image goes, without an OpenGL context. The tests render with
 * updateWithString, then pass an item's corners to placeForTexture, updateGLTextureIfNeeded or
 * drawGLunscaled and read back sizes, corners and offsets. Mirror flags, font size and emboss
 * colour are set before the update, which is the step that renders. A changed image cache key
 * tells that something was rendered again. Directions are judged by the weighted centre of the
 * ink, so those checks need no exact glyph shapes.
 */
#include "graphics/GLStringUnscaled.h"

#include "foundation/VNSStringUtilCategory.h"
#include "graphics/ImageGeometry.h"
#include "graphics/VertGeometry.h"

#include "support/TestMain.h"

#include <QGuiApplication>

#include <cmath>

namespace {

// The size a label is expected to have for this text at its default font, measured through the
// same string type and passed through integralRect so it can be compared with whole-pixel images.
QSizeF textSize(const QString& text) {
    AttributedString attr = attrStringWithColor(text, Qt::white);
    return integralRect(QRectF(QPointF(0, 0), attr.size())).size();
}

// Alpha-weighted centre of the pixels matching `keep`, in image rows top first.
template <typename Keep>
QPointF inkCentre(const QImage& image, Keep keep) {
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (!keep(p)) continue;
            // Weighting by alpha lets the soft edges of glyphs count in part, which keeps the
            // centre steady.
            const double a = qAlpha(p);
            sum += a;
            sx += a * x;
            sy += a * y;
        }
    }
    // With no matching pixel the result is (-1, -1), a place no real centre can have; the emboss
    // test uses this to tell that a colour is missing.
    return sum > 0 ? QPointF(sx / sum, sy / sum) : QPointF(-1, -1);
}

bool anyInk(QRgb p) {
    return qAlpha(p) > 0;
}

// QImage gives a new cache key to a newly rendered image, so equal keys mean that the label kept
// the image it had.
TEST(GLStringUnscaled, UpdateRendersOnlyWhatShapesTheImage) {
    GLStringUnscaled label;
    label.updateWithString("Output 1", QColor(), Qt::white, 0);
    ASSERT_NE(label.glString(), nullptr);
    const qint64 first = label.glString()->cgImageRef.cacheKey();
    EXPECT_TRUE(label.glTextureUpdateNeeded());

    // Without a current context nothing can be uploaded, so the pending flag has to survive for a
    // later draw.
    label.updateGLTextureIfNeeded(7, nullptr, QRectF(0, 0, 10, 10));
    EXPECT_TRUE(label.glTextureUpdateNeeded()) << "still pending without a GL context";
    label.updateWithString("Output 1", QColor(), Qt::red, 0);
    EXPECT_EQ(label.glString()->cgImageRef.cacheKey(), first) << "the text colour alone is ignored";

    // The setter only marks the change. The next update has to act on it, even when all its
    // arguments are the same as before.
    label.setFlipVertical(true);
    EXPECT_EQ(label.glString()->cgImageRef.cacheKey(), first) << "a property renders nothing";

    struct Step {
        QString text;
        QColor bg;
        double rotation;
        const char* what;
    };
    // The order matters, as each step is compared with the one before it. The first repeats the
    // text already shown and differs only through the mirror flag set above.
    const Step steps[] = {
        {"Output 1", QColor(), 0, "pending mirror flag"},
        {"Output 2", QColor(), 0, "new text"},
        {"Output 2", Qt::blue, 0, "background appears"},
        {"Output 2", Qt::green, 0, "background changes"},
        {"Output 2", QColor(), 0, "background goes"},
        {"Output 2", QColor(), 45, "rotation"},
    };
    qint64 last = first;
    for (const Step& s : steps) {
        label.updateWithString(s.text, s.bg, Qt::white, s.rotation);
        const qint64 key = label.glString()->cgImageRef.cacheKey();
        EXPECT_NE(key, last) << s.what;
        last = key;
    }
    EXPECT_EQ(label.rotation(), 45);
}

// A null string and an empty one both stand for a missing name.
TEST(GLStringUnscaled, EmptyTextShowsNoName) {
    GLStringUnscaled label;
    label.updateWithString(QString(), QColor(), QColor(), 0);
    EXPECT_EQ(label.string(), "<no name>");
    EXPECT_EQ(label.glString()->size, textSize("<no name>"));
    EXPECT_FALSE(label.glString()->cgImageRef.isNull());
    const qint64 key = label.glString()->cgImageRef.cacheKey();
    // Going from a null to an empty string changes nothing that is shown, so no new image may be
    // made.
    label.updateWithString("", QColor(), QColor(), 0);
    EXPECT_EQ(label.glString()->cgImageRef.cacheKey(), key);
}

TEST(GLStringUnscaled, TurnedTextRendersIntoASquare) {
    const QSizeF t = textSize("Keystone");
    // A w x h text turned by any angle spans at most w + h in either direction, so a square of
    // that side holds it whatever the rotation. With w = 60 and h = 16 the side is 76.
    const double w = t.width(), h = t.height(), side = w + h;
    struct Case {
        double rotation;
        bool flipH;
        QSizeF size;
    };
    // A mirror without any rotation also uses the square, as the last case shows; only plain text
    // gets an image of its own size.
    const Case cases[] = {
        {0, false, t},
        {90, false, {side, side}},
        {-33, false, {side, side}},
        {0, true, {side, side}},
    };
    for (const Case& c : cases) {
        GLStringUnscaled label;
        // Set before the update, which is the call that turns or mirrors the image.
        label.setFlipHorizontal(c.flipH);
        label.updateWithString("Keystone", QColor(), Qt::white, c.rotation);
        const CoreGLStringUnscaled* s = label.glString();
        EXPECT_EQ(s->size, c.size) << c.rotation;
        EXPECT_EQ(s->cgImageRef.size(), c.size.toSize()) << c.rotation;
        // The size of the unturned text is kept next to that of the image, whatever the rotation.
        EXPECT_EQ(s->origSize, t);
        EXPECT_EQ(s->midPoint, QPointF(c.size.width() / 2, c.size.height() / 2));
        EXPECT_EQ(label.currentSize(), c.size);
    }

    // At 90 degrees the corners are exact and the text is a centred upright strip.
    GLStringUnscaled label;
    label.setBackgroundColor(Qt::blue);
    label.updateWithString("Keystone", Qt::blue, Qt::white, 90);
    // The four numbers are compared exactly, so a right angle must give true zeros and not the
    // tiny remainder that std::cos leaves for 90 degrees.
    const double* m = label.rotate2dMtx();
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], -1);
    EXPECT_EQ(m[2], 1);
    EXPECT_EQ(m[3], 0);
    const CoreGLStringUnscaled* s = label.glString();
    const double c = side / 2;
    // Relative to the centre, a point (x, y) goes to (y, -x). The text's first corner (-w / 2, -h
    // / 2) therefore lands at (-h / 2, w / 2), below the centre. The corners run first, below it,
    // across, and up again.
    EXPECT_EQ(s->attrStrVerts[0], QPointF(c - h / 2, c + w / 2));
    EXPECT_EQ(s->attrStrVerts[1], QPointF(c + h / 2, c + w / 2));
    EXPECT_EQ(s->attrStrVerts[2], QPointF(c + h / 2, c - w / 2));
    EXPECT_EQ(s->attrStrVerts[3], QPointF(c - h / 2, c - w / 2));
    const QImage& img = s->cgImageRef;
    EXPECT_EQ(qAlpha(img.pixel(int(c), int(c))), 255) << "background fills the strip";
    // One pixel inside the upper end of the strip, which reaches w / 2 above the centre.
    EXPECT_EQ(qAlpha(img.pixel(int(c), int(c - w / 2) + 1)), 255);
    // The strip is only h wide, so w / 2 pixels on either side of it stay transparent.
    EXPECT_EQ(qAlpha(img.pixel(1, int(c))), 0) << "nothing beside the strip";
    EXPECT_EQ(qAlpha(img.pixel(int(side) - 2, int(c))), 0);
}

TEST(GLStringUnscaled, RotationAndMirrorsTurnTheRightWay) {
    // Heavy glyphs at the start, dots after them.
    const QString text = "WW.......";
    GLStringUnscaled plain;
    plain.updateWithString(text, QColor(), Qt::white, 0);
    const QImage& p = plain.glString()->cgImageRef;
    // How far the ink lies left of the image's centre, in pixels. It is positive because the heavy
    // letters come first, and it is the yardstick for the turned images.
    const double lean = p.width() / 2.0 - inkCentre(p, anyInk).x();
    // Below this the lean could be lost in rounding, and the comparisons with half of it would
    // prove little.
    ASSERT_GT(lean, 4);

    struct Case {
        double rotation;
        bool flipH, flipHV;
        bool alongY;  // where the start of the text ends up, from the centre
        const char* what;
    };
    const Case cases[] = {
        {90, false, false, true, "counter-clockwise: the start at the bottom"},
        {0, true, false, false, "mirrored: the start on the right"},
        {0, false, true, false, "a half turn: the start on the right"},
    };
    for (const Case& c : cases) {
        GLStringUnscaled label;
        label.setFlipHorizontal(c.flipH);
        label.setFlipHorizontalAndVertical(c.flipHV);
        label.updateWithString(text, QColor(), Qt::white, c.rotation);
        const QImage& img = label.glString()->cgImageRef;
        const QPointF ink = inkCentre(img, anyInk);
        // Half the width serves for both directions: y is only measured in the quarter turn, whose
        // image is a square.
        const double centre = img.width() / 2.0;
        // The start of the text now lies to the right or below, so the ink must sit beyond the
        // centre by a good part of the original lean. Half of it leaves room for resampling.
        EXPECT_GT((c.alongY ? ink.y() : ink.x()) - centre, lean / 2) << c.what;
    }
}

// The emboss and text colours are pure red and pure blue, so the two layers can be told apart by
// their pixels.
TEST(GLStringUnscaled, EmbossDrawsOffsetCopiesUnderTheText) {
    GLStringUnscaled label;
    label.setEmbossedColor(QColor(255, 0, 0));
    label.updateWithString("HUD", QColor(), QColor(0, 0, 255), 0);
    const QImage& img = label.glString()->cgImageRef;
    // Both thresholds are needed: blended edge pixels, where red and blue mix, then count for
    // neither layer.
    auto red = [](QRgb p) { return qRed(p) > 128 && qBlue(p) < 64; };
    auto blue = [](QRgb p) { return qBlue(p) > 128 && qRed(p) < 64; };
    const QPointF r = inkCentre(img, red), b = inkCentre(img, blue);
    ASSERT_GE(r.x(), 0) << "emboss colour visible";
    // The blue text covers part of the red copies, but what remains visible still has its centre
    // further right and lower, as y counts downwards here.
    EXPECT_GT(r.x(), b.x()) << "to the right";
    EXPECT_GT(r.y(), b.y()) << "and below";
}

TEST(GLStringUnscaled, AutosizeSwitchesToTheSmallTextWhileTheFullOneDoesNotFit) {
    GLStringUnscaled label;
    label.setAutosizeFont(true);
    label.setFontSize(24);
    label.updateWithString("Projector", QColor(), Qt::white, 0);
    const QSizeF full = label.glString()->size;
    const QSizeF mini = label.miniGlString()->size;
    // The rest of the test depends on the small text being narrower; otherwise switching sizes
    // would show nothing.
    ASSERT_LT(mini.width(), full.width());

    QPointF narrow[4], wide[4];
    // Four units less than the full text is just too narrow for it, while 40 more leaves ample
    // room. The height of 200 keeps the height from deciding.
    nsGetVertsFromRect(narrow, QRectF(0, 0, full.width() - 4, 200));
    nsGetVertsFromRect(wide, QRectF(0, 0, full.width() + 40, 200));
    const QRectF narrowRect = nsGetBounds(narrow), wideRect = nsGetBounds(wide);

    label.updateGLTextureIfNeeded(1, narrow, narrowRect);
    EXPECT_TRUE(label.usingMiniSize());
    EXPECT_EQ(label.currentSize(), mini);
    // The same narrow item again: the choice must be judged by the full text, not by the small one
    // now in use, or the label would flip back on every second draw.
    label.updateGLTextureIfNeeded(1, narrow, narrowRect);
    EXPECT_TRUE(label.usingMiniSize());
    label.updateGLTextureIfNeeded(1, wide, wideRect);
    EXPECT_FALSE(label.usingMiniSize());
    EXPECT_EQ(label.currentSize(), full);

    GLStringUnscaled fixed;  // without autosizing the quad is not consulted
    fixed.setFontSize(24);
    fixed.updateWithString("Projector", QColor(), Qt::white, 0);
    fixed.updateGLTextureIfNeeded(1, narrow, narrowRect);
    EXPECT_FALSE(fixed.usingMiniSize());
}

TEST(GLStringUnscaled, PlacementCodes) {
    GLStringUnscaled label;
    label.updateWithString("Mix 3", QColor(), Qt::white, 0);
    // Refers into the label, which stays valid for this test because the text is not updated
    // again.
    const CoreGLStringUnscaled& s = *label.glString();
    const QPointF mid = s.midPoint;
    const QRectF rect(10, 20, 40, 30);
    QPointF quad[4];
    nsGetVertsFromRect(quad, rect);
    // Offsets are cut towards zero and not rounded down: -3.7 becomes -3. The expected values have
    // to do the same.
    auto whole = [](QPointF p) { return QPointF(std::trunc(p.x()), std::trunc(p.y())); };
    // The rectangle's centre (30, 35) is scaled to (60, 105), and half the image is subtracted so
    // that the centres meet.
    const QPointF centre(30 * 2 - mid.x(), 35 * 3 - mid.y());  // zoom 2 x 3
    struct Case {
        int32_t code;
        bool withQuad;
        QPointF indent;
        QPointF offset;
        const char* what;
    };
    // The quad's corners are (10, 20), (10, 50), (50, 50) and (50, 20), which the zoom of 2 x 3
    // turns into (20, 60), (20, 150), (100, 150) and (100, 60). Codes from 1000 on pick one of
    // them by index. An index past the last corner, or a missing quad, falls back to the centre.
    const Case cases[] = {
        {0, true, {}, whole(centre), "centred on the zoomed rectangle"},
        {6, true, {}, whole(QPointF(20, 150) - s.attrStrVerts[1]), "second corners meet"},
        {1000, true, {}, whole(QPointF(20, 60) - mid), "centre on the first corner"},
        {1002, true, {}, whole(QPointF(100, 150) - mid), "centre on the third corner"},
        {1003, true, {}, whole(QPointF(100, 60) - mid), "centre on the fourth corner"},
        {1004, true, {}, whole(centre), "no fifth corner"},
        {1000, false, {}, whole(centre), "corner code without corners"},
        {6, false, {}, whole(centre), "second-corner code without corners"},
        {0, true, {3.7, -2}, whole(centre + QPointF(3.7, -2)), "indented"},
    };
    for (const Case& c : cases) {
        label.drawGLunscaled(1, rect, c.withQuad ? quad : nullptr, c.code, c.indent, 2, 3, nullptr);
        EXPECT_EQ(label.currentDrawAtOffset(), c.offset) << c.what;
        // The corners handed to drawing are those of the image moved by the offset, without any
        // scaling by the zoom.
        EXPECT_EQ(label.drawnAttrStrVerts()[2], s.attrStrVerts[2] + c.offset) << c.what;
    }

    // The indentation turns with the text.
    GLStringUnscaled turned;
    turned.updateWithString("Mix 3", QColor(), Qt::white, 90);
    turned.drawGLunscaled(1, rect, quad, 1000, QPointF(5, 0), 1, 1, nullptr);
    const QPointF base = QPointF(10, 20) - turned.glString()->midPoint;
    // At 90 degrees (5, 0) becomes (0, -5): an indentation along the text now points upwards.
    EXPECT_EQ(turned.currentDrawAtOffset(), whole(base + QPointF(0, -5)));
}

TEST(GLStringUnscaled, SmallTextThatStillDoesNotFitMovesToTheFirstEdge) {
    GLStringUnscaled label;
    label.setAutosizeFont(true);
    label.setFontSize(30);
    label.updateWithString("Very long output name", QColor(), Qt::white, 0);
    const CoreGLStringUnscaled& mini = *label.miniGlString();
    const QRectF rect(100, 100, 10, 10);  // too small even for the small text
    QPointF quad[4];
    nsGetVertsFromRect(quad, rect);
    label.drawGLunscaled(1, rect, quad, 0, QPointF(), 1, 1, nullptr);
    ASSERT_TRUE(label.usingMiniSize());
    // The first edge runs from (100, 100) to (100, 110), so its middle is at (100, 105).
    const QPointF edgeMid(100, 105);
    const QPointF textEdgeMid = (mini.attrStrVerts[0] + mini.attrStrVerts[1]) / 2;
    // The middles of the two first edges meet, then the text moves 2 to the right, into the item.
    // Centring would instead let it stick out on both sides.
    const QPointF expected = edgeMid - textEdgeMid + QPointF(2, 0);
    EXPECT_EQ(label.currentDrawAtOffset(),
              QPointF(std::trunc(expected.x()), std::trunc(expected.y())));
    EXPECT_EQ(label.drawnAttrStrVerts()[0], mini.attrStrVerts[0] + label.currentDrawAtOffset());
}

// A name longer than its item is wide, even in the small text, is cut in
// its middle to the item's width (in steps), and whole again once it fits;
// turned with the item, the item's width still measures it.
TEST(GLStringUnscaled, SmallTextLongerThanItsItemIsCutToTheItemsWidth) {
    // Sixty characters, wide enough in the small font that an item of 200 cannot hold them.
    const QString name = QString("Left ") + QString(50, 'x') + " Wall";
    for (const double rotation : {0.0, 30.0}) {
        SCOPED_TRACE(rotation);
        GLStringUnscaled label;
        label.setAutosizeFont(true);
        label.updateWithString(name, QColor(), Qt::white, rotation);
        // The uncut width of the small text, read before any item has been given.
        const double whole = label.miniGlString()->origSize.width();
        // Places the label in an item 40 high and returns the width of the small text afterwards.
        // The label is kept between calls, so each result also depends on the cut already in use.
        const auto placeIn = [&](double width) {
            QPointF quad[4];
            nsGetVertsFromRect(quad, QRectF(0, 0, width, 40));
            if (rotation != 0) {
                double m[4];
                rotationMatrix2d(-rotation, m);
                // Turning the corners changes their bounds: 200 x 40 at 30 degrees spans about 193
                // across. The item's width must therefore come from the length of its edges and
                // not from the bounds.
                for (QPointF& p : quad) p = QPointF(p.x() * m[0] + p.y() * m[2], p.x() * m[1] + p.y() * m[3]);
            }
            label.placeForTexture(quad, nsGetBounds(quad));
            return label.miniGlString()->origSize.width();
        };
        const double cut = placeIn(200);
        ASSERT_TRUE(label.usingMiniSize());
        EXPECT_LE(cut, 200 - 2 * GLStringUnscaled::kMiniMargin);
        // The lower limit makes sure that the text is not cut much shorter than the item demands.
        EXPECT_GT(cut, 150);
        EXPECT_TRUE(label.glTextureUpdateNeeded());
        // Clears the pending flag as an upload would, so that the next check sees only what the
        // following placement causes.
        label.setTextureLoaded();
        // A step narrower by less than the cut's step renders nothing new.
        EXPECT_EQ(placeIn(199), cut);
        EXPECT_FALSE(label.glTextureUpdateNeeded());
        EXPECT_EQ(placeIn(whole + 10), whole);
        // Having the whole text back does not bring back the full size; the label still uses the
        // small font.
        EXPECT_TRUE(label.usingMiniSize());
    }
}

// What tells each text from the others: the differing part, widened to the
// whole word or number it is in; nothing for a text alone or among twins.
TEST(GLStringUnscaled, DistinctPartsAreWhatTellTheTextsApart) {
    // Turns the ranges found into the words they cover. Each range is a start and an end past its
    // last character, one per text in the same order; equal ends give an empty part.
    const auto parts = [](const QStringList& texts) {
        QStringList out;
        const std::vector<std::pair<int, int>> found = distinctParts(texts);
        for (qsizetype i = 0; i < texts.size(); ++i)
            out << texts[i].mid(found[size_t(i)].first,
                                found[size_t(i)].second - found[size_t(i)].first);
        return out;
    };
    // Widening to the whole number matters for 002, 003 and 012, which share their leading zero.
    // For Output 1 and Output 12 it keeps the part from being empty in the shorter text.
    const struct {
        const char* what;
        QStringList texts;
        QStringList expected;
    } cases[] = {
        {"numbers in the middle",
         {"Output 002 - NO DMX Master", "Output 003 - NO DMX Master", "Output 012 - NO DMX Master"},
         {"002", "003", "012"}},
        {"words at the start", {"Left Projector Wall", "Right Projector Wall"}, {"Left", "Right"}},
        {"words at the end", {"Wall Left", "Wall Right"}, {"Left", "Right"}},
        {"one the start of another", {"Output 1", "Output 12"}, {"1", "12"}},
        {"alone", {"Main"}, {""}},
        {"twins", {"Side", "Side"}, {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parts(c.texts), c.expected);
    }
}

// Cut to its item, the small text keeps the part that tells it apart: the
// start through it and as much of the end as fits, or, narrower still, the
// part with what fits before it; as narrow as the part itself, the plain
// middle cut. Without a part, the middle cut.
TEST(GLStringUnscaled, ACutKeepsThePartThatTellsTheLabelApart) {
    const QString name = "Output 002 - NO DMX Master";
    // Returns what a fresh label shows when its text may be `room` wide. A new label per call
    // keeps an earlier cut from influencing the next; the part {0, 0} stands for none.
    const auto cutTo = [&](double room, std::pair<int, int> part) {
        GLStringUnscaled label;
        label.setAutosizeFont(true);
        label.updateWithString(name, QColor(), Qt::white, 0);
        label.setDistinctPart(part.first, part.second);
        QPointF quad[4];
        // The margins on both sides are added to the item, so that exactly `room` is left for the
        // text.
        nsGetVertsFromRect(quad, QRectF(0, 0, room + 2 * GLStringUnscaled::kMiniMargin, 10));
        label.placeForTexture(quad, nsGetBounds(quad));
        EXPECT_TRUE(label.usingMiniSize());
        EXPECT_LE(label.miniGlString()->origSize.width(), room);
        return label.miniShownText();
    };
    const QString ellipsis(QChar(0x2026));
    AttributedString whole = attrStringWithColor(name, Qt::white);
    // Measured in the small font, since that is the one being cut.
    setFontSize(whole, GLStringUnscaled::kMiniFontSize);
    const double width = whole.size().width();
    // The widest cut in the middle that loses the number.
    double room = std::floor(width / 8) * 8;
    while (room > 40 && cutTo(room, {0, 0}).contains("002")) room -= 8;
    // The search must have ended because the number was lost, not because it ran out of room; only
    // then do the next lines show that the part makes the difference.
    ASSERT_GT(room, 40);
    // The range 7 to 10 covers "002", right after the seven characters of "Output ".
    const QString wide = cutTo(room, {7, 10});
    EXPECT_TRUE(wide.startsWith("Output 002" + ellipsis)) << wide.toStdString();
    EXPECT_TRUE(wide.endsWith("Master")) << wide.toStdString();
    // Two fifths of the full width, brought down to a multiple of 8: a width of 205 gives 82 and
    // then 80. There the start of the name no longer fits, so an ellipsis stands on both sides of
    // the number.
    const QString narrow = cutTo(std::floor(width * 0.4 / 8) * 8, {7, 10});
    EXPECT_TRUE(narrow.startsWith(ellipsis) && narrow.endsWith("002" + ellipsis))
        << narrow.toStdString();
    // At the narrowest width something must still be shown, whichever way it is cut.
    EXPECT_FALSE(cutTo(GLStringUnscaled::kLeastMiniWidth, {7, 10}).isEmpty());

    // A part given later cuts the text in use again.
    GLStringUnscaled label;
    label.setAutosizeFont(true);
    label.updateWithString(name, QColor(), Qt::white, 0);
    QPointF quad[4];
    nsGetVertsFromRect(quad, QRectF(0, 0, room + 2 * GLStringUnscaled::kMiniMargin, 10));
    label.placeForTexture(quad, nsGetBounds(quad));
    // Marks the first cut as uploaded, so the label counts as settled before the part is set.
    label.setTextureLoaded();
    EXPECT_FALSE(label.miniShownText().contains("002"));
    label.setDistinctPart(7, 10);
    // The item is the same as before, yet the placement must report a change, because the new part
    // asks for another cut.
    EXPECT_TRUE(label.placeForTexture(quad, nsGetBounds(quad)));
    EXPECT_TRUE(label.miniShownText().contains("002")) << label.miniShownText().toStdString();
}

}  // namespace

// Qt needs a QGuiApplication before fonts can be measured and drawn, even into an image.
KELO_TEST_MAIN_WITH_APP(QGuiApplication)
