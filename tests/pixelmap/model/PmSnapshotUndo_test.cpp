/*
 * Drives undo and redo of a PixelMapModel through the editing protocol: markUndo before the
 * change, the change itself, updateAllPixelMapData to bring it into the document, then addUndo
 * with the name of the step. The test class opens a small document from a temporary file, and
 * ViewState plays the window, supplying zoom and next universe and counting saves and lost
 * registrations. The tests cover what a step restores, when undo is refused, how many steps are
 * kept and what live editing writes to disk.
 */
#include "pixelmap/model/PixelMapModel.h"

#include "pixelmap/model/PixelMapModelDelegate.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

// The map undoViewState returns comes back through restoreUndoViewState, so both have to use the
// same keys. Undo is refused while visible is false.
struct ViewState : PixelMapModelDelegate {
    QVariantMap undoViewState() override { return {{"zoomFactor", zoom}, {"toFixtureNextUniv", nextUniverse}}; }
    void restoreUndoViewState(const QVariantMap& s) override {
        zoom = s.value("zoomFactor").toDouble();
        nextUniverse = s.value("toFixtureNextUniv").toString();
    }
    void undoRegistrationLost() override { ++lost; }
    void saveSucceeded() override { ++saves; }
    bool isVisible() override { return visible; }
    double zoom = 1.0;
    QString nextUniverse = "16";
    int lost = 0;
    int saves = 0;
    bool visible = true;
};

class SnapshotUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Set before the document is opened, so that defaults used from then on live in the
        // temporary directory.
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        // Context number 1 has the unique id 0 and two fixtures; number 2 has the id 1 and one
        // fixture. The tests select by number but compare ids.
        const QVariantMap doc = document({context(qint64(0), {fixture("Bar3", "1", 1), fixture("Bar3", "1", 10)}),
                                          context(qint64(1), {fixture("RGB", "2", 1)})},
                                         {profile("Custom", 2)});
        QFile file(dir.filePath("doc.pmap"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::write(doc, PropertyList::Format::Xml));
        file.close();
        ASSERT_EQ(model.openPixelMap(dir.filePath("doc.pmap")), "");
    }

    // One edit by the editing protocol: the first fixture moves to `address`.
    void edit(int address) {
        ASSERT_TRUE(model.markUndo());
        model.fixList(0).front()->setMAddress(address);
        model.updateAllPixelMapData();
        model.addUndo("Edit Fixture(s) Addressing");
    }

    // The order matters: the model is given the address of view, so view has to be constructed
    // before it and destroyed after it. The directory outlives both.
    QTemporaryDir dir;
    ViewState view;
    PixelMapModel model{&view};
};

TEST_F(SnapshotUndoTest, UndoRestoresDocumentSelectionAndViewAndRedoTheEdit) {
    // The patch list sorts after every load; the fixtures are found in their
    // context, whose order the document keeps.
    auto firstOfContext0 = [&] { return model.contextList()[0]->fixtures()[0].get(); };
    // Looked up anew on each call, so no check after an undo or redo rests on a pointer taken
    // before it.
    auto secondOfContext0 = [&] { return model.contextList()[0]->fixtures()[1].get(); };
    model.selectContextNum(2);
    secondOfContext0()->setMSelected(true);
    // The state to return to is the one at this point: context number 2, the second fixture
    // selected, address 1, zoom 1 and universe "16". Selection and view changes made before
    // addUndo belong to the step just as the address does.
    ASSERT_TRUE(model.markUndo());
    firstOfContext0()->setMAddress(300);
    secondOfContext0()->setMSelected(false);
    model.updateAllPixelMapData();
    view.zoom = 4;
    view.nextUniverse = "20";
    model.selectContextNum(1);
    model.addUndo("Edit Fixture(s) Addressing");
    EXPECT_EQ(model.undoManager().undoText(), "Edit Fixture(s) Addressing");

    ASSERT_TRUE(model.undo());
    EXPECT_EQ(firstOfContext0()->mAddress(), 1);
    // The address is held both by the fixture object and by the file's dictionary; undo has to put
    // back both, or the two would disagree.
    auto contexts = model.pixelMapFile().dict().value("contexts").toList();
    EXPECT_EQ(contexts[0].toMap().value("fixtures").toList()[0].toMap().value("fix_addr").toInt(), 1);
    ASSERT_TRUE(model.selectedContext());
    EXPECT_EQ(model.selectedContext()->unique_id(), 1);
    EXPECT_TRUE(secondOfContext0()->mSelected());
    EXPECT_EQ(view.zoom, 1.0);
    EXPECT_EQ(view.nextUniverse, "16");
    EXPECT_FALSE(model.findFixtureProfile("Custom").isEmpty());

    ASSERT_TRUE(model.redo());
    EXPECT_EQ(firstOfContext0()->mAddress(), 300);
    EXPECT_FALSE(secondOfContext0()->mSelected());
    EXPECT_EQ(model.selectedContext()->unique_id(), 0);
    EXPECT_EQ(view.zoom, 4.0);
    EXPECT_EQ(view.nextUniverse, "20");
}

TEST_F(SnapshotUndoTest, UndoWithoutContextReturnsToTheSelectedSource) {
    // Number 0 selects no context, so undo has to bring back a null context together with the
    // source chosen here.
    model.selectContextNum(0);
    model.setSelectedSource(0);
    edit(50);
    model.selectContextNum(1);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.selectedContext(), nullptr);
    EXPECT_EQ(model.selectedSource(), 0);
}

TEST_F(SnapshotUndoTest, SelectionsThatNoLongerExistAreIgnored) {
    QVariantMap snapshot = model.buildUndoDict();
    // The document has three fixtures, so of these rows only 1 can exist; 7 and -2 have to be
    // passed over.
    snapshot.insert("patchListTableSelection", QVariantList{qint64(1), qint64(7), qint64(-2)});
    model.restoreUndoSnapshot(snapshot);
    EXPECT_TRUE(model.fixList(0)[1]->mSelected());
    EXPECT_FALSE(model.fixList(0)[0]->mSelected());
}

TEST_F(SnapshotUndoTest, TestOnlyModeRecordsNothingAndUndoesNothing) {
    edit(60);
    // A refused undo does not use up the step recorded before: it is still there when the mode is
    // 0 again and the view is visible.
    model.setPmFileMode(2);
    EXPECT_FALSE(model.markUndo());
    EXPECT_FALSE(model.undo());
    EXPECT_EQ(model.fixList(0).front()->mAddress(), 60);
    EXPECT_EQ(model.undoManager().count(), 1);
    model.setPmFileMode(0);
    view.visible = false;
    EXPECT_FALSE(model.undo());
    view.visible = true;
    EXPECT_TRUE(model.undo());
}

TEST_F(SnapshotUndoTest, ASecondAddUndoRecordsNothingAndWarnsOnce) {
    ASSERT_TRUE(model.markUndo());
    model.addUndo("one");
    // The first addUndo used up the only mark. This call and the next have none, so neither adds a
    // step, and the view is told once, not twice.
    model.addUndo("two");
    model.addUndo("three");
    EXPECT_EQ(model.undoManager().count(), 1);
    EXPECT_EQ(view.lost, 1);
}

TEST_F(SnapshotUndoTest, StepsAreLimitedAndClearedOnLoad) {
    // Each pass sets a different address, 100 to 204, so all 105 edits are real changes, of which
    // the limit keeps 100.
    for (int i = 0; i < 105; ++i) edit(100 + i);
    EXPECT_EQ(model.undoManager().count(), 100);
    ASSERT_EQ(model.loadDefaultPixelMapData(), "");
    EXPECT_EQ(model.undoManager().count(), 0);
}

TEST_F(SnapshotUndoTest, LiveEditingSavesEveryChangeAndEveryUndo) {
    // With the session path set to the open file, mode 1 writes that file on each edit and each
    // undo, without a separate save call.
    model.setSessionPath(model.pixelMapFile().fileName());
    model.setPmFileMode(1);
    edit(70);
    EXPECT_EQ(view.saves, 1);
    // Read from disk and not from the model, to show that the edit and the document's own profile
    // really reached the file.
    auto saved = dictionaryWithPmapData([&] {
        QFile file(model.pixelMapFile().fileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("contexts").toList()[0].toMap().value("fixtures").toList()[0].toMap().value("fix_addr").toInt(), 70);
    EXPECT_EQ(saved->value("profiles").toList().size(), 1);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(view.saves, 2);
    EXPECT_FALSE(model.pixelMapFile().needsSave());
}

TEST_F(SnapshotUndoTest, TheSnapshotSharesTheDocumentUntilAnEdit) {
    const QVariantMap snapshot = model.buildUndoDict();
    // Held across the edit. Qt containers share their data until one is written, so putting
    // address 90 into the document has to detach the document's list and leave the old value in
    // this one.
    const QVariantMap pix = snapshot.value("pixDict").toMap();
    EXPECT_EQ(pix.value("contexts"), model.pixelMapFile().dict().value("contexts"));
    edit(90);
    EXPECT_NE(pix.value("contexts"), model.pixelMapFile().dict().value("contexts"));
}

}  // namespace

KELO_TEST_MAIN_CORE()
