#include "pixelmap/model/PixelMapModel.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PixelMapModelDelegate.h"
#include "platform/UserDefaults.h"
#include "platform/WorkPool.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <numeric>

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

struct LargeRestoreView : PixelMapModelDelegate {
    QVariantMap undoViewState() override { return {}; }
    void restoreUndoViewState(const QVariantMap&) override {}
    bool isVisible() override { return true; }
};

// More fixtures than an undo restores in place.
constexpr int kFixtures = 30000;

class LargeUndoRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        const QVariantMap doc = bar3Document(2, kFixtures / 2);
        model.loadStockProfiles();
        ASSERT_EQ(model.loadPixelMapData(&doc), "");
        model.clearUndoBuffer();
    }

    // Rows 10 to 19 of the patch list selected, then the first fixture of
    // context 1 moved to address 400 with nothing selected.
    void edit() {
        for (size_t row = 10; row < 20; ++row) model.fixList()[row]->setMSelected(true);
        ASSERT_TRUE(model.markUndo());
        for (PmFixture* fixture : model.mergedFixList()) fixture->setMSelected(false);
        model.contextList()[0]->fixtures()[0]->setMAddress(400);
        model.updateAllPixelMapData();
        model.addUndo("Edit Fixture(s) Addressing");
    }
    // The document but its profiles, which a snapshot writes in.
    QVariantMap document() {
        QVariantMap dict = model.pixelMapFile().dict();
        dict.remove("profiles");
        return dict;
    }
    std::vector<size_t> selectedRows() {
        std::vector<size_t> rows;
        for (size_t row = 0; row < model.fixList().size(); ++row)
            if (model.fixList()[row]->mSelected()) rows.push_back(row);
        return rows;
    }

    QTemporaryDir dir;
    LargeRestoreView view;
    PixelMapModel model{&view};
};

TEST_F(LargeUndoRestoreTest, UndoAndRedoAreBuiltAsideAndAdoptedWhole) {
    const QVariantMap before = document();
    edit();
    const QVariantMap after = document();
    ASSERT_FALSE(before == after);
    std::vector<size_t> tenToNineteen(10);
    std::iota(tenToNineteen.begin(), tenToNineteen.end(), size_t(10));

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(model.undo());
        // While the document is built nothing may change it or stack on it,
        // and there is no second step to undo.
        EXPECT_TRUE(model.isRestoring());
        EXPECT_FALSE(model.markUndo());
        EXPECT_FALSE(model.undo());
        ASSERT_TRUE(processUntil([&] { return !model.isRestoring(); }, 60000));
        EXPECT_TRUE(document() == before);
        EXPECT_EQ(model.contextList()[0]->fixtures()[0]->mAddress(), 1);
        EXPECT_EQ(model.mergedFixList().size(), size_t(kFixtures));
        EXPECT_EQ(selectedRows(), tenToNineteen);

        ASSERT_TRUE(model.redo());
        EXPECT_TRUE(model.isRestoring());
        ASSERT_TRUE(processUntil([&] { return !model.isRestoring(); }, 60000));
        EXPECT_TRUE(document() == after);
        EXPECT_EQ(model.contextList()[0]->fixtures()[0]->mAddress(), 400);
        EXPECT_EQ(model.mergedFixList().size(), size_t(kFixtures));
        EXPECT_TRUE(selectedRows().empty());
        EXPECT_EQ(model.undoManager().undoText(), "Edit Fixture(s) Addressing");
    }
}

// Undo or Redo pressed again while the last one is still built was dropped
// without a word: each runs after it, in the order pressed, as far as the
// steps go.
TEST_F(LargeUndoRestoreTest, StepsPressedWhileOneIsBuiltRunAfterIt) {
    const QVariantMap before = document();
    edit();
    ASSERT_TRUE(model.markUndo());
    model.contextList()[1]->fixtures()[0]->setMAddress(300);
    model.updateAllPixelMapData();
    model.addUndo("Edit Fixture(s) Addressing");
    const QVariantMap after = document();

    ASSERT_TRUE(model.undo());
    ASSERT_TRUE(model.isRestoring());
    EXPECT_TRUE(model.undo());
    EXPECT_FALSE(model.undo());  // two steps, both taken
    EXPECT_EQ(model.queuedSteps(), 1u);
    ASSERT_TRUE(processUntil([&] { return !model.isRestoring() && model.queuedSteps() == 0; }, 120000));
    EXPECT_TRUE(document() == before);
    EXPECT_FALSE(model.undoManager().canUndo());

    // Redo, then Undo and Redo while it is built: the middle step comes
    // back on the way and the last edit stands at the end.
    ASSERT_TRUE(model.redo());
    EXPECT_TRUE(model.redo());
    EXPECT_TRUE(model.undo());
    EXPECT_TRUE(model.redo());
    EXPECT_FALSE(model.redo());
    ASSERT_TRUE(processUntil([&] { return !model.isRestoring() && model.queuedSteps() == 0; }, 240000));
    EXPECT_TRUE(document() == after);
    EXPECT_EQ(model.contextList()[0]->fixtures()[0]->mAddress(), 400);
    EXPECT_EQ(model.contextList()[1]->fixtures()[0]->mAddress(), 300);
    EXPECT_FALSE(model.undoManager().canRedo());
}

// A step back to a few fixtures is restored in place, which reloads the
// model: the steps waiting behind it were lost with that reload.
TEST_F(LargeUndoRestoreTest, StepsWaitingRunPastOneRestoredInPlace) {
    const QVariantMap large = document();
    ASSERT_TRUE(model.markUndo());
    model.removeFixtures({model.mergedFixList().begin() + 10, model.mergedFixList().end()});
    model.updateAllPixelMapData();
    model.addUndo("Delete Fixture(s)");

    // Undo (built aside), Redo (in place), Undo (built aside).
    ASSERT_TRUE(model.undo());
    ASSERT_TRUE(model.isRestoring());
    EXPECT_TRUE(model.redo());
    EXPECT_TRUE(model.undo());
    ASSERT_TRUE(
        processUntil([&] { return !model.isRestoring() && model.queuedSteps() == 0; }, 240000));
    EXPECT_TRUE(document() == large);
    EXPECT_EQ(model.mergedFixList().size(), size_t(kFixtures));
    EXPECT_TRUE(model.undoManager().canRedo());
}

TEST_F(LargeUndoRestoreTest, ADocumentLoadedWhileAnUndoIsBuiltIsKept) {
    edit();
    ASSERT_TRUE(model.undo());
    const QVariantMap small = pmtest::document({context(qint64(1), {fixture("Bar3", qint64(1), 1)})});
    ASSERT_EQ(model.loadPixelMapData(&small), "");
    EXPECT_FALSE(model.isRestoring());
    WorkPool::waitForDone();
    runFor(100);
    EXPECT_EQ(model.mergedFixList().size(), 1u);
    EXPECT_EQ(model.contextList().size(), 1u);
}

}  // namespace

KELO_TEST_MAIN_CORE()
