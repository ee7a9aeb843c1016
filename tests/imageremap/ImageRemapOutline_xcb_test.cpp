// The Image Remap tab's outline and name field in the program against a
// simulated server on loopback: rows collapsed by the operator stay so when
// the server's document is read again in the same shape and all close for a
// document of another shape, the name field shows only while something is
// selected and the document's own settings only while nothing is, the Edit
// menu cuts, copies and pastes the outline's items, a delete sends the
// whole document, and a paste with no place in the selection says in the
// log what was where.

#include "support/ImageRemapProgramFixture.h"

#include <QClipboard>

namespace {

QTreeWidgetItem* row(QTreeWidget* outline, const char* label) {
    return outlineItem(outline, QString::fromLatin1(label));
}

TEST_F(ImageRemapProgram, CollapsedRowsStayCollapsedWhenTheDocumentIsReadAgain) {
    auto* outline = child<QTreeWidget>("toOutlineView");
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    outline->setFocus();
    // A document read opens collapsed; the operator opens its rows with the
    // right arrow.
    for (const char* label : {"[001] Wall", "[1] Centre", "[002] Floor"}) {
        ASSERT_FALSE(row(outline, label)->isExpanded()) << label;
        selectInOutline(label);
        QTest::keyClick(outline, Qt::Key_Right);
        ASSERT_TRUE(row(outline, label)->isExpanded()) << label;
    }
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

// A document of another shape opens collapsed: the rows the operator
// opened in the old one say nothing about the new one.
TEST_F(ImageRemapProgram, ADocumentOfAnotherShapeOpensCollapsed) {
    auto* outline = child<QTreeWidget>("toOutlineView");
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    outline->setFocus();
    selectInOutline("[002] Floor");
    QTest::keyClick(outline, Qt::Key_Right);
    ASSERT_TRUE(row(outline, "[002] Floor")->isExpanded());
    // The server's document gains a configuration.
    QVariantMap doc = served();
    QVariantList configs = doc.value("configurations").toList();
    QVariantMap third = configs.value(1).toMap();
    third["name"] = "Ceiling";
    configs << third;
    doc["configurations"] = configs;
    sim->withMultiScreen(0, [&](MultiScreenSim& m) { m.setDocument(doc); });
    rereadThroughTheOutputsTab();
    outline = child<QTreeWidget>("toOutlineView");
    ASSERT_NE(row(outline, "[003] Ceiling"), nullptr);
    for (QTreeWidgetItemIterator it(outline); *it; ++it) {
        if (!(*it)->isSelected()) {
            EXPECT_FALSE((*it)->isExpanded()) << (*it)->text(0).toStdString();
        }
    }
    shot("OutlineOfAnotherShape");
}

// With nothing selected the document's own settings show, and only then: a
// click below the outline's rows leaves nothing selected, and a gain typed
// there reaches the server.
TEST_F(ImageRemapProgram, NothingSelectedShowsTheDocumentsSettings) {
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    ASSERT_TRUE(processUntil([&] { return program->window->isActiveWindow(); }, 3000));
    // Read from the server, the document has nothing selected.
    EXPECT_EQ(panel->editType(), 0);
    auto* outline = child<QTreeWidget>("toOutlineView");
    auto* gain = child<QLineEdit>("toTextureGain");
    clickInOutline("[001] Wall");
    ASSERT_EQ(panel->editType(), 1);
    EXPECT_FALSE(gain->isVisible());
    EXPECT_TRUE(child<QLineEdit>("toObjectName")->isVisible());
    // Below the last row.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                      QPoint(outline->viewport()->width() / 2, outline->viewport()->height() - 4));
    ASSERT_EQ(panel->editType(), 0);
    EXPECT_EQ(outline->currentItem(), nullptr);
    EXPECT_FALSE(child<QLineEdit>("toObjectName")->isVisible());
    EXPECT_EQ(panel->addMenuTitles(), QStringList{"Add Configuration"});
    for (const char* name : {"toTextureGain", "toPositionGain", "to3DScale"})
        EXPECT_TRUE(child<QLineEdit>(name)->isVisible()) << name;
    shot("NothingSelected");
    QTest::mouseClick(gain, Qt::LeftButton, {}, gain->rect().center());
    QTest::keyClick(gain, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(gain, "2.5");
    processUntil([] { return false; }, 1100);
    QTest::keyClick(gain, Qt::Key_Return);
    ASSERT_TRUE(
        processUntil([&] { return served().value("texGain").toString() == "2.500000"; }, 8000))
        << served().value("texGain").toString().toStdString();
}

// Edit > Cut, Copy and Paste act on the outline that has the keyboard: a
// screen copied there is pasted into the selected configuration, and cut
// out again, and the server holds each step.
TEST_F(ImageRemapProgram, TheEditMenuCutsCopiesAndPastesTheOutlinesItems) {
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    ASSERT_TRUE(processUntil([&] { return program->window->isActiveWindow(); }, 3000));
    auto* outline = child<QTreeWidget>("toOutlineView");
    QApplication::clipboard()->clear();
    clickInOutline("[001] Wall");
    QTest::keyClick(outline, Qt::Key_Right);
    clickInOutline("[1] Centre");
    ASSERT_EQ(QApplication::focusWidget(), outline);
    QMenu* edit = barMenu("Edit");
    ASSERT_NE(edit, nullptr);
    chooseFromMenu(edit, "Copy");
    clickInOutline("[002] Floor");
    chooseFromMenu(edit, "Paste");
    ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
    EXPECT_EQ(servedScreen(1, 0).value("name").toString(), "Centre (copy)");
    EXPECT_EQ(servedScreen(1, 0).value("controls").toList().size(), 2);
    // The pasted screen is selected; cut, it leaves the server too.
    ASSERT_EQ(panel->editType(), 2);
    ASSERT_EQ(panel->editItem()->stringValue("name"), "Centre (copy)");
    chooseFromMenu(edit, "Cut");
    ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
    EXPECT_EQ(servedScreen(1, 0).value("name").toString(), "Triangle");
    EXPECT_EQ(
        served().value("configurations").toList().value(1).toMap().value("screens").toList().size(),
        1);
}

// Deleting an item after which no identifier moves (the last screen of a
// configuration, the last configuration) still sends the whole document.
TEST_F(ImageRemapProgram, ADeleteSendsTheWholeDocument) {
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    ASSERT_TRUE(processUntil([&] { return program->window->isActiveWindow(); }, 3000));
    auto* outline = child<QTreeWidget>("toOutlineView");
    clickInOutline("[001] Wall");
    QTest::keyClick(outline, Qt::Key_Right);
    for (const char* label : {"[2] Right", "[002] Floor"}) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
        const size_t from = editsServed();
        clickInOutline(label);
        QTest::keyClick(outline, Qt::Key_Delete);
        ASSERT_TRUE(
            processUntil([&] { return editsAcknowledged() && editsServed() > from; }, 8000));
        processUntil([&] { return false; }, 600);
        QStringList operations;
        for (const MultiScreenSim::Edit& e : editsSince(from)) operations << e.operation;
        EXPECT_TRUE(operations.contains("__compressed_kitchen_sink"))
            << operations.join(' ').toStdString();
    }
    EXPECT_EQ(served().value("configurations").toList().size(), 1);
    EXPECT_EQ(servedScreen(0, 2), QVariantMap());
}

}  // namespace

KELO_TEST_MAIN_GUI()
