// Names with "&" in HUD pop-ups and in the one place menu item texts are
// built from names: shown as written, and read back as written.

#include "hud/controls/HUDPopUpButton.h"

#include "hud/controls/HUDMenuItemText.h"
#include "support/MenuText.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

const QStringList kNames = {"Lights & Video", "R&D", "&Stage", "Left&", "A && B", "Tom's \"Kelo\" 1",
                            "Ré&sumé"};

TEST(HUDMenuItemText, NamesShowAndReadBackAsWritten) {
    for (const QString& name : kNames) {
        const QString text = HUDMenuItemText::fromName(name);
        EXPECT_EQ(shownMenuText(text), name) << qPrintable(name);
        EXPECT_EQ(HUDMenuItemText::name(text), name) << qPrintable(name);
        QAction item(text);
        EXPECT_EQ(HUDMenuItemText::name(&item), name) << qPrintable(name);
    }
}

TEST(HUDPopUpButton, MenuShowsNamesAsWrittenAndTheKeysChooseThem) {
    QWidget window;
    window.resize(300, 100);
    auto* button = new HUDPopUpButton(&window);
    button->setGeometry(10, 10, 200, 22);
    button->addItems(kNames);
    button->setCurrentIndex(0);
    window.show();
    button->setFocus();
    QSignalSpy chosen(button, &HUDPopUpButton::activated);

    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(processUntil([&] { return button->menu() && button->menu()->isVisible(); }));
    QStringList shown;
    for (const QAction* item : button->menu()->actions()) shown << shownMenuText(item->text());
    EXPECT_EQ(shown, kNames);

    // Chosen by the keys, the item gives back its name as written.
    QTest::keyClick(button->menu(), Qt::Key_Down);
    QTest::keyClick(button->menu(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return !button->menu(); }));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.front().front().toInt(), 1);
    EXPECT_EQ(button->currentText(), "R&D");
}

}  // namespace

KELO_TEST_MAIN_GUI()
