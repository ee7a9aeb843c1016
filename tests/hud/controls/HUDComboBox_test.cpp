#include "hud/controls/HUDComboBox.h"

#include "support/TestMain.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What is typed into an editable box is what Return takes, also where the
// start of it is the start of an entry of the list; the list keeps its own
// entries, whatever is typed.
TEST(HUDComboBox, ReturnTakesTheTextTypedAndTheListKeepsItsOwn) {
    HUDComboBox box;
    box.setEditable(true);
    const QStringList own{"25", "50", "75", "100", "150", "200"};
    box.addItems(own);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    for (const char* typed : {"15", "2", "10/4"}) {
        SCOPED_TRACE(typed);
        box.lineEdit()->setFocus();
        QTest::keyClick(box.lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box.lineEdit(), typed);
        EXPECT_EQ(box.lineEdit()->text(), typed);
        QTest::keyClick(box.lineEdit(), Qt::Key_Return);
        EXPECT_EQ(box.currentText(), typed);
    }
    QStringList listed;
    for (int i = 0; i < box.count(); ++i) listed << box.itemText(i);
    EXPECT_EQ(listed, own);
}

}  // namespace

KELO_TEST_MAIN_GUI()
