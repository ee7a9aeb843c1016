// The pixel-map tools' alerts on the X screen: their window titles stand
// whole in a title bar.

#include "pixelmap/tools/PmDialogKit.h"

#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

KELO_TEMP_DEFAULTS();

// What a desktop's title bar leaves the title of a window `width` wide: the
// window's icon and three buttons of about 24 pixels, with padding. The title
// is drawn bold.
QString titleAsShown(const QString& title, int width) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).elidedText(title, Qt::ElideMiddle, width - 4 * 24 - 16);
}

// Long titles the tools' alerts carry, with a short text under them.
TEST(PmDialogKit, AnAlertsLongTitleStandsWhole) {
    const char* const titles[] = {
        "The minimum allowed value for H spacing and V spacing is -1",
        "Cannot Delete Selected Profile",
        "Flip Old Pixel Map on Import?",
    };
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char* each : titles) {
        SCOPED_TRACE(each);
        const QString title = QString::fromUtf8(each);
        int shownWidth = -1;
        QTimer::singleShot(0, [&] {
            QMessageBox* box = nullptr;
            ASSERT_TRUE(processUntil(
                [&] {
                    box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    return box && box->isVisible();
                },
                5000));
            waitForExposure(*box);
            shownWidth = box->width();
            box->buttons().front()->click();
        });
        EXPECT_EQ(PmDialogKit::alert(nullptr, QMessageBox::Warning, title, "OK", {"OK"}), 0);
        ASSERT_GT(shownWidth, 0);
        EXPECT_EQ(titleAsShown(title, shownWidth).toStdString(), title.toStdString())
            << "a " << shownWidth << "-pixel window cuts its title";
        EXPECT_LE(shownWidth, available.width());
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
