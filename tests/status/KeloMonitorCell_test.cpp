/*
 * Checks the monitor cell of the status view, from its size to the pixels it shows. The fixture
 * joins one server object, a target and a list of descriptions to a view, then plays the
 * application's ticks: performUpdate polls the server, and grab paints the result into an image.
 * Tests change the server's facts, run ticks and look for colours inside a part's rectangle, or
 * compare draw counters. As a tick can replace the cells, the fixture fetches its cell pointer
 * again after each one.
 */
#include "status/KeloMonitorCell.h"
#include "hud/theme/KeloUIAttributes.h"
#include "status/StatusTabServices.h"

#include "StatusTestSupport.h"
#include "StatusViewTestSupport.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

KELO_TEMP_DEFAULTS();

namespace {

using namespace statustest;

bool near(const QColor& a, const QColor& b) {
    return nearColour(a, b, 8);
}

const KeloUIAttributes* attrs() {
    return KeloUIAttributes::attributes();
}

// Counts pixels near a colour inside a rectangle of the image.
int pixelsNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 40) {
    int n = 0;
    // QRect's right() and bottom() are the last pixels inside it, hence the inclusive loops. An
    // empty rectangle counts zero.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (nearColour(image.pixelColor(x, y), colour, tolerance)) ++n;
    return n;
}

// The expected height is the thumbnail's plus 74, so 60 gives 134 and 0 gives 74. The width stays
// at 284 until the picture needs more: 200 high at 16:9 is about 355 wide, and 20 more make 375.
TEST(MonitorCellSize, FollowsTheThumbnail) {
    KeloMonitorCell cell;
    cell.setThumbAspect(16.0f / 9.0f);
    cell.setThumbHeight(60);
    EXPECT_EQ(cell.size(), QSizeF(284, 134));
    cell.setThumbHeight(200);
    EXPECT_EQ(cell.size(), QSizeF(375, 274));
    EXPECT_EQ(cell.textX(), 10);
    cell.setThumbHeight(0);
    EXPECT_EQ(cell.size(), QSizeF(284, 74));
}

class MonitorGrid : public ::testing::Test {
protected:
    void SetUp() override {
        kelo.setName("Kelo on Stage Left");
        kelo.setAddress(0x7F000002, 0x7F000002);
        kelo.setIsReachable(true);
        fillServer(kelo, 4, 256 * 3723 + 128);
        target.servers[kelo.name()] = &kelo;
        descriptions = {{{"name", kelo.name()}}};
        // The view gets its target and descriptions before the cells are created and loaded from
        // them. The cell pointer is taken last, once the array exists.
        view.setTarget(&target);
        view.setDataSource(&descriptions);
        view.createCellArray();
        view.reloadData();
        view.show();
        cell = static_cast<KeloMonitorCell*>(view.cellAtIndex(0));
    }
    // One tick of the application: poll, then paint what was marked.
    QImage tick() {
        view.performUpdate();
        QImage image = grab(view);
        // The pointer from before the tick may belong to a cell that a new layout has replaced.
        cell = static_cast<KeloMonitorCell*>(view.cellAtIndex(0));
        return image;
    }
    // Enough ticks for new facts to settle: a first picture can change the
    // aspect, which lays the grid out again with new cells.
    QImage settle() {
        QImage image;
        for (int i = 0; i < 5; ++i) image = tick();
        return image;
    }
    // Parts are measured from the cell's bottom-left, the image from its top-left. In a cell 134
    // high at the top of the view, a part at y 100 and 20 high starts at 134 - 100 - 20 = 14 on
    // screen.
    QRect partOnScreen(int index) {
        const QRectF r = cell->rectlist()[size_t(index)]->rect();
        const QRectF f = cell->frame();
        return QRectF(f.x() + r.x(), f.y() + f.height() - r.y() - r.height(), r.width(), r.height())
            .toRect();
    }

    // The view is given pointers to the members declared before it. Members are destroyed in
    // reverse order, so the view goes first; keep this order.
    KeloObject kelo;
    ServerTarget target;
    QList<QVariantMap> descriptions;
    KeloStatusView view{QRectF(0, 0, 284, 100)};
    KeloMonitorCell* cell = nullptr;
};

TEST_F(MonitorGrid, ShowsTheServerWithThumbnailAndTimeCode) {
    ASSERT_NE(cell, nullptr);
    settle();
    setPreview(kelo, outputRequest(kelo), jpeg(320, 180, QColor(200, 40, 40)), {320, 180},
               {1920, 1080});
    const QImage image = settle();
    ASSERT_TRUE(image.save(artefactPath("status-monitor-cell.png")));
    // The label leaves out the "Kelo on " that begins the server's name.
    EXPECT_EQ(cell->labelText(), "Stage Left");
    EXPECT_EQ(cell->tcValue(), 256 * 3723 + 128);
    EXPECT_TRUE(cell->canShowTime());
    // The thumbnail layer shows the picture inside part 0.
    const QRect thumb = partOnScreen(0);
    EXPECT_RGB(image.pixelColor(thumb.center() + QPoint(10, 10)), QColor(200, 40, 40));
    // Time code in the text colour, the control source "No Input" in red.
    EXPECT_GT(pixelsNear(image, partOnScreen(6), attrs()->textCol()), 10);
    // The search reaches 30 pixels below part 8 to take in the second line of the text.
    EXPECT_GT(pixelsNear(image, partOnScreen(8).adjusted(0, 0, 0, 30), attrs()->redStateCol()), 10);
    EXPECT_FLOAT_EQ(cell->thumbAspect(), 16.0f / 9.0f);
    // The state lamp is green, the state word is drawn.
    EXPECT_GT(pixelsNear(image, partOnScreen(4), QColor(40, 200, 40), 60), 5);
}

TEST_F(MonitorGrid, TimeCodeStatesAndErrorRedrawEachTick) {
    settle();
    kelo.setGeneralStatus(kelo.getGeneralStatusPtr(), sizeof(kle_general_stat));
    // Working on a copy keeps the other facts as fillServer set them, so the time code is what
    // changes from here on.
    kle_general_stat s = *kelo.getGeneralStatusPtr();
    s.tc_value.set(0xFFFFFFFFu);  // none
    kelo.setGeneralStatus(&s, sizeof s);
    tick();
    // All bits set means no time code and reads as -1, although the top bit, which marks a red
    // time below, is set too.
    EXPECT_EQ(cell->tcValue(), -1);

    // The top bit asks for red and is not part of the time: tcValue() gives 2560 without it.
    s.tc_value.set(0x80000000u | (256 * 10));
    kelo.setGeneralStatus(&s, sizeof s);
    QImage image = tick();
    EXPECT_GT(pixelsNear(image, partOnScreen(6), attrs()->redStateCol()), 10);
    // Drawn as the plain time, so the next poll sees a change and draws red again.
    EXPECT_EQ(cell->tcValue(), 256 * 10);
    // No status is sent between this count and the next tick, so a higher count comes from the
    // poll alone.
    const int draws = cell->dirtyPartDraws();
    image = tick();
    EXPECT_GT(cell->dirtyPartDraws(), draws);
    EXPECT_GT(pixelsNear(image, partOnScreen(6), attrs()->redStateCol()), 10);
}

TEST_F(MonitorGrid, QuietTicksRedrawNothing) {
    settle();
    // The counters belong to one cell object. Settling first matters, since a later new layout
    // would bring a new cell with counts of its own.
    const int structure = cell->structureDraws();
    const int parts = cell->dirtyPartDraws();
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(cell->structureDraws(), structure);
    EXPECT_EQ(cell->dirtyPartDraws(), parts);
}

TEST_F(MonitorGrid, NarrowCellHasNoTimeCode) {
    KeloMonitorCell narrow;
    // This cell stands outside the view's grid and is drawn 80 wide, well under the 284 that the
    // size test expects as the least width.
    narrow.setThumbHeight(20);
    narrow.setKeloObject(&kelo);
    QImage image = canvas(80, 100);
    QPainter painter(&image);
    narrow.drawWithFrame(painter, QRectF(0, 0, 80, 100), &view);
    EXPECT_FALSE(narrow.canShowTime());
    // The part stays in the list with no width, so the indexes of the parts after it do not shift.
    EXPECT_EQ(narrow.rectlist()[6]->rect().width(), 0);
}

TEST_F(MonitorGrid, TroubleReplacesTheSyncWordInRed) {
    settle();
    cell->setCollectionID(2, 2, 1, 0, 0);  // "Unavailable" in red
    QImage image = tick();
    EXPECT_GT(pixelsNear(image, partOnScreen(7), attrs()->redStateCol()), 10);
    // Only the third argument differs from the call above, so it alone decides between the red
    // word and the normal one.
    cell->setCollectionID(2, 2, 0, 0, 0);
    image = tick();
    // Zero, not merely few: the old red word has to be cleared away before the part is drawn
    // again.
    EXPECT_EQ(pixelsNear(image, partOnScreen(7), attrs()->redStateCol()), 0);
}

TEST_F(MonitorGrid, WindowModeLampBlinksEveryFourTicks) {
    settle();
    kle_general_stat s = *kelo.getGeneralStatusPtr();
    s.is_windowed = 1;
    kelo.setGeneralStatus(&s, sizeof s);
    ASSERT_TRUE(kelo.isInWindow());
    std::vector<int> yellow;
    for (int i = 0; i < 8; ++i) {
        const QImage image = tick();
        yellow.push_back(pixelsNear(image, partOnScreen(4), QColor(235, 210, 20), 50));
    }
    // With a change every four ticks, these samples fit one rhythm: samples 0 to 2 alike, 3 to 6
    // the opposite, 7 back again. The five ticks of settle() come before them, so a different
    // number there can shift the rhythm and break the test.
    EXPECT_EQ(yellow[0] > 0, yellow[2] > 0);
    EXPECT_NE(yellow[2] > 0, yellow[4] > 0);
    EXPECT_NE(yellow[4] > 0, yellow[7] > 0);
}

TEST_F(MonitorGrid, BadPreviewsKeepWhatIsKnown) {
    settle();
    const KlReqV4 request = outputRequest(kelo);
    // A good picture comes first, so the cell has something to keep when the bad ones arrive.
    setPreview(kelo, request, jpeg(160, 90, Qt::blue), {160, 90}, {1920, 1080});
    settle();
    const QImage shown = cell->getThumbNail()->image;
    ASSERT_FALSE(shown.isNull());
    QByteArray truncated = jpeg(160, 90, Qt::green);
    truncated.truncate(truncated.size() / 2);
    // In turn: text, a JPEG cut in half, a valid JPEG whose 64 × 64 does not match the announced
    // 160 × 90, no data, and one MiB of 0xFF bytes.
    const QByteArray cases[] = {QByteArray("not a jpeg at all"), truncated, jpeg(64, 64, Qt::green),
                                QByteArray(), QByteArray(1 << 20, '\xFF')};
    for (const QByteArray& data : cases) {
        setPreview(kelo, request, data, {160, 90}, {1920, 1080});
        tick();
        EXPECT_FALSE(cell->getThumbNail()->image.isNull());
    }
    // Announced sizes that do not hold together.
    setPreview(kelo, request, jpeg(160, 90, Qt::green), {0, 0}, {-5, 1e9});
    settle();
    // The aspect must still come from the earlier 1920 × 1080, as a zero or negative size gives no
    // usable ratio.
    EXPECT_FLOAT_EQ(cell->thumbAspect(), 16.0f / 9.0f);
    setPreview(kelo, request, jpeg(160, 90, Qt::green), {1e9, 1e9}, {0, 0});
    settle();
    EXPECT_FALSE(cell->getThumbNail()->image.isNull());
}

TEST_F(MonitorGrid, OfflineServerAndMissingData) {
    // This server gets a name but no address and no status, which is what makes it count as not
    // found.
    KeloObject lost;
    lost.setName("Kelo on Lost");
    target.servers[lost.name()] = &lost;
    descriptions.append({{"name", lost.name()}});
    // The added description needs a cell of its own, so the array is built and loaded again before
    // the ticks.
    view.createCellArray();
    view.reloadData();
    const QImage image = settle();
    ASSERT_TRUE(image.save(artefactPath("status-monitor-offline.png")));
    auto* offline = static_cast<KeloMonitorCell*>(view.cellAtIndex(1));
    EXPECT_EQ(offline->tcValue(), 0);  // no general status yet
    const QRectF f = offline->frame();
    const QRectF lamp = offline->rectlist()[4]->rect();
    // Screen y grows downwards, so taking 4 off the top and adding 4 to the height extends the
    // search above the lamp and keeps its lower edge.
    EXPECT_GT(pixelsNear(image,
                         QRectF(f.x() + lamp.x(), f.y() + f.height() - lamp.y() - lamp.height() - 4,
                                lamp.width(), lamp.height() + 4)
                             .toRect(),
                         QColor(220, 30, 20), 60),
              5);
    EXPECT_TRUE(offline->toolTipForPoint({}).endsWith("\n• Not Found on Network"));
}

// The smallest thumbnail of the Status tab leaves the least room under the
// texts: the control source's second line ("No Input") fell off the cell's
// bottom there. It is drawn whole, inside the cell, at every height.
TEST(MonitorCellText, ControlSourceLinesStayInsideTheCellAtEveryHeight) {
    KeloObject kelo;
    kelo.setName("Kelo on Stage Left");
    kelo.setAddress(0x7F000002, 0x7F000002);
    kelo.setIsReachable(true);
    fillServer(kelo, 4, 256 * 3723 + 128);
    // Zero means not measured yet. The first and tallest height, 120, has the most room and sets
    // the count that the others are held to, so it must stay first in the list.
    int wholeLine = 0;
    for (int height : {120, 72, 45}) {
        SCOPED_TRACE(height);
        ServerTarget target;
        target.servers[kelo.name()] = &kelo;
        target.thumbHeight = height;
        QList<QVariantMap> descriptions{{{"name", kelo.name()}}};
        KeloStatusView view(QRectF(0, 0, 300, 400));
        view.setTarget(&target);
        view.setDataSource(&descriptions);
        view.createCellArray();
        view.reloadData();
        view.show();
        QImage image;
        for (int i = 0; i < 5; ++i) {
            view.performUpdate();
            image = grab(view);
        }
        ASSERT_TRUE(image.save(artefactPath(QStringLiteral("status-monitor-cell-%1.png").arg(height))));
        const QRect frame = view.cellAtIndex(0)->frame().toRect();
        // Rows are scanned from the top down, so the last row stored is the lowest one with red in
        // it.
        int red = 0, lowest = -1;
        for (int y = frame.top(); y <= frame.bottom(); ++y)
            for (int x = frame.left(); x <= frame.right(); ++x)
                if (nearColour(image.pixelColor(x, y), attrs()->redStateCol(), 40)) {
                    ++red;
                    lowest = y;
                }
        ASSERT_GT(red, 10) << "\"No Input\" is drawn";
        EXPECT_LT(lowest, frame.bottom() - 1) << "above the cell's bottom";
        // The same words, as many of their pixels as where there is room.
        if (!wholeLine) wholeLine = red;
        // Integer division allows a twentieth either way: for 200 red pixels, 190 to 210 pass.
        // Text cut off at the cell's edge would lose more than that.
        EXPECT_NEAR(red, wholeLine, wholeLine / 20);
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
