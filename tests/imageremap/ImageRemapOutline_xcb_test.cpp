// The Image Remap tab's outline and name field in the program against a
// simulated server on loopback: rows collapsed by the operator stay so when
// the server's document is read again in the same shape, the name field
// shows only while something is selected, and a paste with no place in
// the selection says in the log what was where.

#include "support/ImageRemapProgramFixture.h"

namespace {

QTreeWidgetItem* row(QTreeWidget* outline, const char* label) {
    return outlineItem(outline, QString::fromLatin1(label));
}

TEST_F(ImageRemapProgram, CollapsedRowsStayCollapsedWhenTheDocumentIsReadAgain) {
    auto* outline = child<QTreeWidget>("toOutlineView");
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    outline->setFocus();
    // The screen with controls, then its configuration, closed with the
    // left arrow as the operator closes them.
    selectInOutline("[1] Centre");
    QTest::keyClick(outline, Qt::Key_Left);
    ASSERT_FALSE(row(outline, "[1] Centre")->isExpanded());
    selectInOutline("[001] Wall");
    QTest::keyClick(outline, Qt::Key_Left);
    ASSERT_FALSE(row(outline, "[001] Wall")->isExpanded());
    ASSERT_TRUE(row(outline, "[002] Floor")->isExpanded());

    rereadThroughTheOutputsTab();
    outline = child<QTreeWidget>("toOutlineView");
    EXPECT_FALSE(row(outline, "[001] Wall")->isExpanded());
    EXPECT_TRUE(row(outline, "[002] Floor")->isExpanded());
    ASSERT_NE(outline->currentItem(), nullptr);
    EXPECT_TRUE(outline->currentItem()->text(0).startsWith("[001] Wall"));
    QTest::keyClick(outline, Qt::Key_Right);
    EXPECT_TRUE(row(outline, "[001] Wall")->isExpanded());
    EXPECT_FALSE(row(outline, "[1] Centre")->isExpanded());

    // An edit of the document keeps them too: a control added to the
    // right screen leaves the centre one closed.
    selectInOutline("[2] Right");
    auto* add = child<QComboBox>("toAddButton");
    const int control = add->findText("Add Control");
    ASSERT_GE(control, 0);
    emit add->activated(control);
    ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
    outline = child<QTreeWidget>("toOutlineView");
    EXPECT_FALSE(row(outline, "[1] Centre")->isExpanded());
    EXPECT_TRUE(row(outline, "[2] Right")->isExpanded());
    EXPECT_EQ(servedScreen(0, 2).value("controls").toList().size(), 1);
    shot("OutlineCollapsed");
}

TEST_F(ImageRemapProgram, TheNameFieldShowsOnlyWithSomethingSelected) {
    auto* name = child<VEditableTextField>("toObjectName");
    selectInOutline("[001] Wall");
    ASSERT_EQ(panel->editType(), 1);
    EXPECT_TRUE(name->isVisible());
    // A new document has nothing to select.
    auto* newFile = child<QPushButton>("toNewFile");
    QTest::mouseClick(newFile, Qt::LeftButton, {}, newFile->rect().center());
    ASSERT_TRUE(processUntil([&] { return panel->editType() == 0; }, 3000));
    EXPECT_FALSE(name->isVisible());
    auto* add = child<QComboBox>("toAddButton");
    const int config = add->findText("Add Configuration");
    ASSERT_GE(config, 0);
    emit add->activated(config);
    ASSERT_TRUE(processUntil([&] { return panel->editType() == 1; }, 3000));
    EXPECT_TRUE(name->isVisible());
}

TEST_F(ImageRemapProgram, APasteWithNoPlaceForItSaysWhatWasWhere) {
    auto* outline = child<QTreeWidget>("toOutlineView");
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    outline->setFocus();
    selectInOutline("[0] Control");
    QTest::keyClick(outline, Qt::Key_C, Qt::ControlModifier);
    selectInOutline("[001] Wall");
    const QStringList before = panel->outlineLabels();
    LogCapture log;
    QTest::keyClick(outline, Qt::Key_V, Qt::ControlModifier);
    const QString text = QString::fromUtf8(log.text());
    EXPECT_TRUE(text.contains("array (null)\ndata {")) << text.toStdString();
    EXPECT_EQ(panel->outlineLabels(), before);
}

}  // namespace

KELO_TEST_MAIN_GUI()
