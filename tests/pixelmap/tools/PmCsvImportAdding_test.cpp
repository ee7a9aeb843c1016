// The adding of an import whose fixtures the parse already wrote, selected
// and put in order: the patch lists end up as a whole sort would leave them,
// and the document holds every fixture as it is, also after the rows were
// moved (negative positions translated) and after undo.
#include "pixelmap/tools/PmCsvExportImport.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmFixtureSort.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ImportAdding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    }
    void load(const QVariantList& fixtures) {
        const QVariantMap doc =
            pmtest::document({pmtest::context(qint64(1), fixtures)}, {pmtest::profile("P3", 1, 3)});
        model.loadFixtureProfiles(doc, false, true);
        ASSERT_EQ(model.loadPixelMapData(&doc), QString());
        model.selectContextNum(1);
        model.clearUndoBuffer();
    }
    // The document's entries of context 1 against its fixtures, in order.
    void expectDocumentHoldsTheFixtures() {
        const QVariantList entries = model.pixelMapFile()
                                         .dict()
                                         .value("contexts")
                                         .toList()
                                         .value(0)
                                         .toMap()
                                         .value("fixtures")
                                         .toList();
        const auto& fixtures = model.selectedContext()->fixtures();
        ASSERT_EQ(entries.size(), qsizetype(fixtures.size()));
        for (size_t i = 0; i < fixtures.size(); ++i)
            EXPECT_EQ(entries[qsizetype(i)].toMap(), fixtures[i]->mutableCopyDeep())
                << "fixture " << i;
    }
    // Every list as a stable sort of the context's fixtures gives it.
    void expectListsInOrder() {
        std::vector<PmFixture*> all;
        for (const auto& f : model.selectedContext()->fixtures()) all.push_back(f.get());
        const PmFixtureOrder order = pmOrderForSortColumn(model.sortByColumn());
        std::stable_sort(all.begin(), all.end(),
                         [order](auto* a, auto* b) { return order(a, b) < 0; });
        EXPECT_EQ(model.mergedFixList(), all);
        EXPECT_EQ(model.fixList(0), all);
    }

    QTemporaryDir dir;
    PixelMapModel model;
    PmCsvExportImport csv{model};
};

TEST_F(ImportAdding, NewRowsInterleaveWithTheOldInTheSortColumnsOrder) {
    struct Case {
        int sortColumn;
        QByteArray rows;
    };
    // Universes and positions between and beside the old fixtures', some
    // equal to theirs (the old stay first), in the file's own order.
    const Case cases[] = {
        {0, "P3,5,1,9,0\nP3,1,1,8,0\nP3,4,1,7,0\nP3,7,4,6,0\nP3,2,1,5,0\n"},
        {3, "P3,5,1,9,0\nP3,1,1,0,0\nP3,4,1,4,0\nP3,7,4,4,1\nP3,2,1,20,0\n"},
        {1, "P3,9,1,0,0\nP3,8,1,0,0\n"},
    };
    for (const Case& c : cases) {
        load({pmtest::fixture("P3", 2, 1, "Art-Net", 2, 0),
              pmtest::fixture("P3", 4, 1, "Art-Net", 4, 0),
              pmtest::fixture("P3", 6, 1, "Art-Net", 6, 0)});
        model.setSortByColumn(c.sortColumn);
        model.sort();
        const QString status =
            csv.importData("fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos\n" + c.rows, 8);
        EXPECT_TRUE(status.contains("added")) << status.toStdString();
        ASSERT_EQ(model.selectedContext()->fixtures().size(), size_t(3 + c.rows.count('\n')));
        expectListsInOrder();
        expectDocumentHoldsTheFixtures();
        size_t selected = 0;
        for (PmFixture* f : model.mergedFixList()) selected += f->mSelected();
        EXPECT_EQ(selected, size_t(c.rows.count('\n')));

        model.undoManager().undo();
        EXPECT_EQ(model.selectedContext()->fixtures().size(), 3u);
        expectListsInOrder();
        expectDocumentHoldsTheFixtures();
        model.undoManager().redo();
        EXPECT_EQ(model.selectedContext()->fixtures().size(), size_t(3 + c.rows.count('\n')));
        expectListsInOrder();
    }
}

TEST_F(ImportAdding, TranslatedRowsAreWrittenWhereTheyWentAndSortedThere) {
    load({pmtest::fixture("P3", 1, 1, "Art-Net", 3, 0)});
    model.setSortByColumn(3);
    model.sort();
    csv.importData("fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos\nP3,2,1,-5,0\nP3,3,1,-1,0\n",
                   8, [](const QString&, int, int) { return true; });
    ASSERT_EQ(model.selectedContext()->fixtures().size(), 3u);
    EXPECT_EQ(model.selectedContext()->fixtures()[1]->mPosition(), QPointF(0, 0));
    EXPECT_EQ(model.selectedContext()->fixtures()[2]->mPosition(), QPointF(4, 0));
    expectListsInOrder();
    expectDocumentHoldsTheFixtures();
}

}  // namespace

KELO_TEST_MAIN_CORE()
