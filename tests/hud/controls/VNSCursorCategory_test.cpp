/*
 * Checks the cursor getters and two helpers that set text or colour on a widget of unknown type.
 * The environment writes two PNG files to a temporary folder and names that folder in
 * KELO_RESOURCES before a test runs. This has to come first, because a cursor keeps the image it
 * was made with on its first call. The control tests pass supported widgets, unsupported ones and
 * null to the same helpers.
 */
#include "hud/controls/VNSCursorCategory.h"
#include "hud/controls/VNSControlCategory.h"

#include "hud/controls/HUDButton.h"
#include "support/TestMain.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>

namespace {

// Two cursor images exist as resources; the rest fall back to drawn ones.
class ResourcesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The two files differ in size and colour, 16 pixels red and 24 pixels blue, so a test can
        // tell which file a cursor came from.
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(dir_.filePath(QStringLiteral("copyCursor.png"))));
        QImage blue(24, 24, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        ASSERT_TRUE(blue.save(dir_.filePath(QStringLiteral("Scrub Cursor.png"))));
        qputenv("KELO_RESOURCES", dir_.path().toUtf8());
    }

private:
    // QTemporaryDir deletes its folder when destroyed, so it is a member and the files last as
    // long as the environment.
    QTemporaryDir dir_;
};

const auto* const gEnvironment = ::kelo::test::addFileEnvironment(__FILE__, new ResourcesEnvironment);

// Returns the highest alpha of the image, 0 to 255. A fully transparent or empty image gives 0, so
// a result above 0 proves that something visible was drawn.
int maxAlpha(const QCursor& cursor) {
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
    }
    return most;
}

TEST(Cursors, EachIsMadeOnceWithItsHotSpotInsideItsImage) {
    const struct {
        const char* name;
        const QCursor& (*make)();
        QPoint hotSpot;
    } table[] = {
        {"scrub", scrubCursor, {10, 8}},
        {"canDrop", canDropCursor, {7, 0}},
        {"copy", copyCursor, {4, 1}},
        {"zoomIn", zoomInCursor, {4, 1}},
        {"zoomOut", zoomOutCursor, {4, 1}},
        {"noDrop", noDropCursor, {4, 1}},
        {"eastWestResize", eastWestResizeCursor, {4, 1}},
        {"lockPlay", lockPlayCursor, {4, 1}},
        {"crosshair", klCrosshairCursor, {12, 12}},
        {"crosshairAdd", klCrosshairAddCursor, {12, 12}},
        {"northSouth", northSouthArrowsCursor, {7, 7}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const QCursor& cursor = row.make();
        // Comparing addresses rather than values shows that the second call returns the same
        // cursor object.
        EXPECT_EQ(&cursor, &row.make());
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
        EXPECT_EQ(cursor.hotSpot(), row.hotSpot);
        const QPixmap pixmap = cursor.pixmap();
        ASSERT_FALSE(pixmap.isNull());
        // QRect::contains covers 0 to width - 1, so in the 16 pixel copy image a hot spot at x =
        // 16 would already fail.
        EXPECT_TRUE(pixmap.rect().contains(row.hotSpot));
        EXPECT_GT(maxAlpha(cursor), 0);
    }
}

TEST(Cursors, ResourceImagesWinAndAlphaCursorsAreFaint) {
    const QImage copy = copyCursor().pixmap().toImage();
    EXPECT_EQ(copy.size(), QSize(16, 16));
    EXPECT_EQ(copy.pixelColor(8, 8), QColor(Qt::red));

    const QImage scrub = scrubCursor().pixmap().toImage();
    EXPECT_EQ(scrub.size(), QSize(24, 24));
    // The file is opaque blue, so the alpha of 0.6 comes from making the cursor. pixelColor undoes
    // premultiplication, which is why blue still reads 1.0.
    EXPECT_NEAR(scrub.pixelColor(8, 8).alphaF(), 0.6, 0.02);
    EXPECT_NEAR(scrub.pixelColor(8, 8).blueF(), 1.0, 0.02);

    // No file exists for this cursor, so this is the drawn one; 52 of 255 is about a fifth of full
    // opacity.
    EXPECT_LE(maxAlpha(eastWestResizeCursor()), 52);
}

// A control that takes a text colour without being a HUD button.
class ColouredLabel : public QLabel {
    Q_OBJECT
public:
    // Q_INVOKABLE puts the method in the meta-object, so it can be called by name through a plain
    // QWidget pointer.
    Q_INVOKABLE void setAttributedColor(const QColor& color) { received = color; }
    QColor received;
};

TEST(ControlCategory, SafeSetStringValueShowsEmptyForNull) {
    QLineEdit edit(QStringLiteral("old"));
    QLabel label(QStringLiteral("old"));
    HUDButton button(QStringLiteral("old"));
    safeSetStringValue(&edit, QString());
    safeSetStringValue(&label, QString());
    safeSetStringValue(&button, QString());
    EXPECT_EQ(edit.text(), QString(""));
    // QString compares null and empty as equal, so the check above cannot tell them apart and this
    // one is needed.
    EXPECT_FALSE(edit.text().isNull());
    EXPECT_EQ(label.text(), QString(""));
    EXPECT_EQ(button.title(), QString(""));
    safeSetStringValue(&button, QStringLiteral("New"));
    EXPECT_EQ(button.title(), QStringLiteral("New"));
    QWidget plain;
    // A widget without text and a null pointer must both be ignored; returning without a crash is
    // the whole check.
    safeSetStringValue(&plain, QStringLiteral("x"));
    safeSetStringValue(nullptr, QStringLiteral("x"));
}

TEST(ControlCategory, SetAttributedColorReachesOnlyControlsThatTakeIt) {
    HUDButton button(QStringLiteral("Go"));
    setAttributedColor(&button, Qt::green);
    EXPECT_EQ(button.cell()->attributedTitle().attributesAt(0).foreground, QColor(Qt::green));
    EXPECT_EQ(button.title(), QStringLiteral("Go"));

    ColouredLabel coloured;
    setAttributedColor(&coloured, Qt::yellow);
    EXPECT_EQ(coloured.received, QColor(Qt::yellow));

    QLabel label(QStringLiteral("plain"));
    // The label has no such method, so its palette must come back unchanged, not merely its text
    // colour.
    const QPalette before = label.palette();
    setAttributedColor(&label, Qt::green);
    EXPECT_EQ(label.palette(), before);
    setAttributedColor(nullptr, Qt::green);
}

}  // namespace

// Widgets need an application object, hence the GUI form. The moc include below supplies the
// meta-object code for ColouredLabel, whose Q_OBJECT sits in this source file.
KELO_TEST_MAIN_GUI()

#include "VNSCursorCategory_test.moc"
