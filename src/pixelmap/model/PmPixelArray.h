#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <set>
#include <vector>

// The pixel list of a fixture profile as the profile editor makes it: the
// regular generator (grid size, pixels per row and column, scan origin,
// direction and snake order), single-pixel add and delete, and the grid size
// that follows the pixels. Pixel cells are whole numbers with (0, 0) top
// left, y downwards. Works on profile dictionaries only; main thread only.
class PmPixelArray {
public:
    // A profile's channels, and so its pixel addresses, run from 1 to this.
    static constexpr int32_t kMaxChannels = 2048;

    // What the generate button reads from the editor's generator fields.
    struct Request {
        int32_t width = 1;          // W, grid cells
        int32_t height = 1;         // H
        double pixPerRow = 1;       // R
        double pixPerColumn = 1;    // C
        int32_t type = 1;
        int32_t shapeIndex = 0;     // 1: round
        int32_t startAddress = 1;
        int32_t offset = 0;         // channels left free after each pixel
        int32_t scanOrigin = 2;     // 0 bottom left, 1 bottom right, 2 top left, 3 top right
        int32_t scanDir = 0;        // 1: column by column
        int32_t sequence = 0;       // non-zero: snake order
    };

    // A pixel entry in compact form: what the generator makes and the check
    // reads, before (or instead of) a pixel dictionary.
    struct Pixel {
        int32_t addr = 0;
        int32_t type = 0;
        int32_t shape = 0;
        int32_t cnt = 0;
        double x = 0;
        double y = 0;
    };
    // Pixel dictionaries of compact entries (the six integer keys).
    static QVariantList toDicts(const std::vector<Pixel>& pixels);
    // The compact entry of a pixel dictionary: its numbers as the pm*Value
    // readers read them, 0 for a missing key or an entry that is no
    // dictionary.
    static Pixel fromDict(const QVariant& entry);

    // Step between pixels: floor((size - count) / max(count - 1, 1)) + 1.
    static int32_t calculateSpacing(double size, double count);
    static QVariantMap pixForAddr(int32_t addr, int32_t type, int32_t shape, int32_t pixCnt,
                                  int32_t x, int32_t y);
    static QVariantList addPixelSequence(int32_t pixCnt, int32_t shape, int32_t type,
                                         int32_t fixWidth, double pixPerRow, int32_t fixHeight,
                                         double pixPerColumn, bool fwd, bool down, bool zigzag,
                                         bool rowMajor, int32_t startAddress, int32_t offset);
    // The same sequence in compact form.
    static std::vector<Pixel> pixelSequence(int32_t pixCnt, int32_t shape, int32_t type, int32_t fixWidth,
                                            double pixPerRow, int32_t fixHeight, double pixPerColumn, bool fwd,
                                            bool down, bool zigzag, bool rowMajor, int32_t startAddress,
                                            int32_t offset);

    // The channel total C x R x (c + o) - o of a request.
    static int64_t channelTotal(const Request& request);
    // All refusals of a request in one text, empty when it may run. A first
    // address below 1 is corrected in `request` (the field shows 1).
    static QString generateErrors(Request& request);
    // The pixel list of a request that passed generateErrors.
    static QVariantList generate(const Request& request);
    static std::vector<Pixel> generatePixels(const Request& request);

    // Pixel dictionaries by pix_addr, ascending; for stable sorts.
    static bool SortByAddr(const QVariant& a, const QVariant& b);
    static void sortByAddr(QVariantList& pixels);
    // Largest pix_addr + channel count (by pix_type), 0 for no pixels.
    static int32_t nextFreeAddress(const QVariantList& pixels);
    // Adds one undrawn single-channel pixel (type 21) after the last channel,
    // or at address 0 first when the next address would pass 2048. Answers
    // the new pixel's row.
    static int32_t addPixel(QVariantMap& profile);
    // Removes the rows; nothing when the last row is outside the list.
    static bool deletePixels(QVariantMap& profile, const std::set<int>& rows);

    // Grid size fitting. `width` and `height` are the fields' values; they
    // come back as the fields should show them.
    struct GridFit {
        int32_t width = 1;
        int32_t height = 1;
        bool widthTooSmall = false;   // "Fixture Width too small"
        bool heightTooSmall = false;  // "Fixture Height too small"
        bool resized = false;         // fix_width / fix_height changed
    };
    static GridFit grokGridDimensions(QVariantMap& profile, int32_t width, int32_t height,
                                      bool allowShrinkage);

    // A park entry as stored: digits, "," and "." only; a list stays a list,
    // an integer "%d", a number "%0.2f"; empty gives a null text.
    static QString pixParkString(const QVariant& value);
    // "a,b,c" with each part a number clamped to 0..255 and truncated; the
    // key's default for a null text or a text of other than three parts.
    static QString validateTuningValue(const QString& text, const QString& valueKey);
    static QString defaultTuningValue(const QString& valueKey);
};
