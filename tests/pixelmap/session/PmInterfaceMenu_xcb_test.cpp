// The interface menu's two-colour titles: on the dark look the lead of
// "en0: 10.1.2.3" and "10.x.x.x subnet: en0" stands out in white and the
// rest is grey, while the item's text stays the whole title.

#include "hud/windows/HUDThemeKeloWindow.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/session/PmInterfaceMenu.h"

#include "support/TestMain.h"

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <algorithm>

namespace {

QAction* itemTitled(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->text() == title) return action;
    return nullptr;
}

struct Spread {
    int brightest = 0;  // the highest channel of any text pixel
    int textPixels = 0;
};

// The text pixels of an item row from column `from` to `to`: those that
// stand off the row's background.
Spread spread(const QImage& image, const QRect& row, const QRgb background, int from, int to) {
    Spread s;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = std::max(from, row.left()); x <= std::min(to, row.right()); ++x) {
            const QRgb p = image.pixel(x, y);
            const int off = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                            std::abs(qBlue(p) - qBlue(background));
            if (off < 60) continue;
            ++s.textPixels;
            s.brightest = std::max({s.brightest, qRed(p), qGreen(p), qBlue(p)});
        }
    return s;
}

TEST(PmInterfaceMenu, LeadsAreWhiteAndTheRestGreyOnTheDarkLook) {
    HUDThemeKeloWindow::initApplicationAppearance();
    QMenu menu;
    const QVariantMap interfaces{{"_list", QVariantList{"Local", "en0"}},
                                 {"_list_addr", QVariantList{"127.0.0.1", "10.1.2.3"}},
                                 {"_list_mask", QVariantList{"255.0.0.0", "255.0.0.0"}}};
    PmInterfaceMenu::populate(&menu, kPmProtocolArtNet, interfaces);
    QMenu* strict = itemTitled(menu, "Strict Interface Name")->menu();
    ASSERT_NE(strict, nullptr);

    const struct {
        QMenu* menu;
        QString lead, title;
    } cases[] = {{&menu, "10.x.x.x subnet", "10.x.x.x subnet: en0"}, {strict, "en0", "en0: 10.1.2.3"}};
    for (const auto& c : cases) {
        c.menu->popup(QPoint(20, 20));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.menu)) << c.title.toStdString();
        QAction* item = itemTitled(*c.menu, c.title);
        ASSERT_NE(item, nullptr) << c.title.toStdString();
        ASSERT_NE(c.menu->activeAction(), item);
        const QImage image = c.menu->grab().toImage();
        // Inside the menu's frame, which the item's rectangle may reach.
        const QRect row = c.menu->actionGeometry(item).adjusted(4, 3, -4, -3);
        const QRgb background = image.pixel(row.right() - 2, row.center().y());
        // Where the title starts: the first column with text in it.
        int left = row.left();
        while (left < row.right() && !spread(image, row, background, left, left).textPixels) ++left;
        const int split = left + QFontMetrics(c.menu->font()).horizontalAdvance(c.lead);
        const Spread lead = spread(image, row, background, left, split - 1);
        const Spread rest = spread(image, row, background, split + 1, row.right());
        EXPECT_GE(lead.brightest, 240) << c.title.toStdString();
        EXPECT_GT(rest.textPixels, 20) << c.title.toStdString();
        EXPECT_LE(rest.brightest, 140) << c.title.toStdString();
        c.menu->hide();
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
