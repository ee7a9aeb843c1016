/*
 * Shows the overlay that offers a newer version and answers it through its buttons, without
 * opening the web page. The fixture supplies a window and cleared defaults; each test sets the
 * version text, notifies with a page address and finds the overlay's buttons by title. What an
 * answer did is then read from the defaults or from the overlay's disappearance.
 */
#include "hud/windows/InternetVersionOverlay.h"

#include "hud/controls/HUDButton.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "platform/UserDefaults.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

namespace {

KELO_TEMP_DEFAULTS();

// Only direct children count, in child order, so comparing the result with a list also checks the
// order of the answers.
QStringList titles(OverlayView* overlay) {
    QStringList out;
    for (HUDButton* b : overlay->findChildren<HUDButton*>(Qt::FindDirectChildrenOnly))
        out << b->title();
    return out;
}

// Gives null when no title matches exactly. Callers click the result at once, so the title must be
// on the overlay.
HUDButton* button(OverlayView* overlay, const QString& title) {
    for (HUDButton* b : overlay->findChildren<HUDButton*>(Qt::FindDirectChildrenOnly))
        if (b->title() == title) return b;
    return nullptr;
}

// A plain round of event processing can leave deleteLater() objects alive, so deferred deletions
// are sent explicitly. The QPointer turns null once the overlay is destroyed.
bool overlayGone(const QPointer<OverlayView>& overlay) {
    return processUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return overlay.isNull();
    });
}

class Offer : public ::testing::Test {
protected:
    void SetUp() override {
        registerKeloThemes();
        window.setGeometry(100, 100, 500, 300);
        content->setGeometry(0, 0, 500, 300);
        window.show();
        UserDefaults::standard().remove(kNotifyNewVersionLaterKey);
        UserDefaults::standard().remove(kIgnoreThisUpdateKey);
    }
    HUDThemeKeloWindow window;
    // Owned by the window. The offer is declared last and so is destroyed before the widget it was
    // given.
    QWidget* content = new QWidget(&window);
    InternetVersionOverlay offer{content};
};

TEST_F(Offer, FourAnswersAndTheirRules) {
    InternetVersionCheck::instance()->setNewestVersionStr(QStringLiteral("4.2.1"));
    offer.notifyNewerVersion(QStringLiteral("http://127.0.0.1:9/notes/"));
    QPointer<OverlayView> overlay = offer.overlay();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(titles(overlay),
              (QStringList{"Show Web Page", "Disable Check", "Ignore This Update", "Later"}));
    const AttributedString message =
        overlay->findChild<OverlayTextField*>()->attributedStringValue();
    EXPECT_TRUE(message.string().startsWith("Newer version 4.2.1 available here:\n"));
    EXPECT_EQ(message.attributesAt(0).foreground, QColor::fromRgbF(0.851f, 0.949f, 0.965f, 1.0f));
    // The whole message leads to the page, not only the button.
    EXPECT_EQ(message.runs().size(), 1);
    EXPECT_EQ(message.attributesAt(message.length() - 1).link,
              QStringLiteral("http://127.0.0.1:9/notes/"));
    OverlayTextField* field = overlay->findChild<OverlayTextField*>();
    EXPECT_TRUE(field->openExternalLinks());
    EXPECT_TRUE(field->text().contains("href=\"http://127.0.0.1:9/notes/\""));

    button(overlay, "Ignore This Update")->click();
    EXPECT_TRUE(overlayGone(overlay));
    EXPECT_EQ(UserDefaults::standard().string(kIgnoreThisUpdateKey), QStringLiteral("4.2.1"));
    EXPECT_TRUE(UserDefaults::standard().object(kNotifyNewVersionLaterKey).isValid());

    // The offer opens again although 4.2.1 was just ignored: notifying does not itself consult the
    // ignored version.
    offer.notifyNewerVersion(QStringLiteral("http://127.0.0.1:9/notes/"));
    overlay = offer.overlay();
    ASSERT_TRUE(overlay);
    // The ignore answer left this value, so the check measures a rise: from 1000, disabling would
    // have to store more than 3000001000.
    const double before = UserDefaults::standard().doubleValue(kNotifyNewVersionLaterKey);
    button(overlay, "Disable Check")->click();
    EXPECT_TRUE(overlayGone(overlay));
    EXPECT_GT(UserDefaults::standard().doubleValue(kNotifyNewVersionLaterKey), before + 3e9);
}

TEST_F(Offer, NoIgnoreWithoutAVersionText) {
    // Without a version text there is nothing to remember as ignored, so that answer is left out.
    InternetVersionCheck::instance()->setNewestVersionStr(QString());
    offer.notifyNewerVersion(QStringLiteral("http://127.0.0.1:9/notes/"));
    ASSERT_TRUE(offer.overlay());
    EXPECT_EQ(titles(offer.overlay()), (QStringList{"Show Web Page", "Disable Check", "Later"}));
    QPointer<OverlayView> overlay = offer.overlay();
    button(overlay, "Later")->click();
    EXPECT_TRUE(overlayGone(overlay));
}

}  // namespace

KELO_TEST_MAIN_GUI()
