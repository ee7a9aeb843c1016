/*
 * Checks that a document built by PmDocumentBuild::fromFileData() and handed to adoptDocument()
 * leaves a model in the same state as openPixelMap() does. Both results are read back into a plain
 * record and compared as a whole. The counter for context ids is shared by the process, so a build
 * has to leave it alone, and adoption is what sets it. Progress, stopping and refused files are
 * checked on the build alone or against the text a normal open gives.
 */
#include "pixelmap/model/PmDocumentBuild.h"

#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PixelMapModelDelegate.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace pmtest;

namespace {

// Keeps the repair messages a model reports while it opens a document, for readBack() to include
// in the comparison.
struct RepairsSeen : PixelMapModelDelegate {
    void showPixelMapRepairs(const QString& text) override { repairs << text; }
    QStringList repairs;
};

// What an open leaves in a model, read back from it.
struct Opened {
    QVariantMap document;
    QVariantList profiles;
    std::vector<int32_t> contextIds;
    std::vector<size_t> fixturesPerContext;
    std::vector<QByteArray> backgrounds;
    std::vector<size_t> fixturesPerProtocol;
    int32_t nextUniqueId = 0;
    QStringList repairs;
    QString path;
    // Compares member by member, so a field added to the struct joins the comparison without
    // further work.
    bool operator==(const Opened&) const = default;
};

// Has to run right after the open: the id counter belongs to the process, and a context made in
// between would change the value recorded here.
Opened readBack(PixelMapModel& model, const RepairsSeen& recorder) {
    Opened o;
    o.document = model.pixelMapFile().dict();
    o.profiles = model.profileList();
    for (const auto& c : model.contextList()) {
        o.contextIds.push_back(c->unique_id());
        o.fixturesPerContext.push_back(c->fixtures().size());
        o.backgrounds.push_back(c->bgImgData());
    }
    for (int p = 0; p < kPmProtocolCount; ++p) o.fixturesPerProtocol.push_back(model.fixList(p).size());
    o.nextUniqueId = PmContext::next_unique_id();
    o.repairs = recorder.repairs;
    o.path = model.pixelMapFile().fileName();
    return o;
}

class PmDocumentBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    }
    QString write(const char* name, const QByteArray& data) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one. The file is flushed and closed when it goes out of scope,
        // before the caller uses the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }
    QTemporaryDir dir;
};

// A document whose load repairs ids and protocols and brings its own
// profile and background image.
QVariantMap repairedDocument() {
    // The four contexts carry the id 7, no id, 7 again and a string, so loading has to settle a
    // missing, a repeated and a mistyped id.
    QVariantMap first = context(qint64(7), {fixture("Bar3", qint64(0), 1), fixture("Mine", qint64(0), 10, "sACN")});
    QVariantMap settings = first["context"].toMap();
    settings["ctx_bgimage"] = "stage.png";
    first["context"] = settings;
    QVariantMap doc = document({first, context(QVariant(), {fixture("Bar3", qint64(1), 1)}),
                                context(qint64(7), {fixture("Mine", qint64(2), 1)}), context(QStringLiteral("x"), {})},
                               {profile("Mine", 4)});
    // Stored under the name that the first context's settings refer to, which is how the image is
    // found.
    doc["bgImages"] = QVariantMap{{"stage.png", png(QSize(4, 4))}};
    return doc;
}

// Built on another thread while the process's context counter stands
// elsewhere, the document becomes exactly what a synchronous open makes of
// it: same dictionary, profiles, ids, lists, repairs and counter.
TEST_F(PmDocumentBuildTest, BuiltOnAWorkerAndAdoptedItIsTheSynchronousOpen) {
    const QByteArray bytes = *pmapDataWithDictionary(repairedDocument(), true);
    const QString path = write("doc.pmap", bytes);

    RepairsSeen syncRecorder;
    PixelMapModel sync(&syncRecorder);
    ASSERT_EQ(sync.openPixelMap(path), "");
    const Opened expected = readBack(sync, syncRecorder);
    // The first 7 is kept and moves the counter to 8. The missing id takes 8, the repeated 7 takes
    // 9, and the string is read as 0.
    ASSERT_EQ(expected.contextIds, (std::vector<int32_t>{7, 8, 9, 0}));
    ASSERT_EQ(expected.repairs.size(), 1);
    // The image is the document's own, not the one open when it was built.
    ASSERT_EQ(expected.backgrounds.front(), png(QSize(4, 4)));

    // Contexts made since (another document, a new context) moved the counter.
    PmContext::set_next_unique_id(500);
    std::unique_ptr<PmDocumentBuild> build;
    QString error;
    // The thread writes to locals captured by reference. They may be read only after join(), which
    // also makes those writes visible here.
    std::thread worker([&] { build = PmDocumentBuild::fromFileData(bytes, &error); });
    worker.join();
    ASSERT_NE(build, nullptr) << error.toStdString();
    // The build works out its ids without touching the shared counter. Had it started from 500,
    // the missing id would not have become 8.
    EXPECT_EQ(PmContext::next_unique_id(), 500);

    RepairsSeen recorder;
    PixelMapModel adopted(&recorder);
    adopted.adoptDocument(path, *build);
    // The comparison includes the counter, so adoption has to move it from 500 to the value the
    // synchronous open left.
    EXPECT_EQ(readBack(adopted, recorder), expected);
    EXPECT_EQ(adopted.undoManager().count(), 0);
    EXPECT_EQ(adopted.selectedContext(), adopted.contextList().front().get());
}

// Stopped part way, a build gives nothing and no error; left alone, its
// progress climbs to 1.
TEST_F(PmDocumentBuildTest, ProgressClimbsToTheEndAndAStopGivesNothing) {
    QVariantList fixtures;
    // Each universe takes 170 fixtures, three addresses apart: number 169 starts at 508, and
    // number 170 starts the next universe at address 1.
    for (int i = 0; i < 3000; ++i) fixtures.append(fixture("Bar3", qint64(i / 170), 1 + 3 * (i % 170)));
    const QByteArray bytes = *pmapDataWithDictionary(document({context(qint64(0), fixtures)}), false);
    PmContext::set_next_unique_id(42);

    std::vector<double> seen;
    QString error;
    // The callback's return value tells the build whether to go on. The comma expression records
    // the fraction and then returns true.
    EXPECT_NE(PmDocumentBuild::fromFileData(bytes, &error, [&](double f) { return seen.push_back(f), true; }),
              nullptr);
    ASSERT_GT(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0);
    EXPECT_EQ(seen.back(), 1);

    for (size_t stopAt : {size_t(0), seen.size() / 2}) {
        size_t calls = 0;
        error = "unset";
        // The callback agrees stopAt times and then refuses. A total of stopAt + 1 calls shows
        // that the build asks no more after a refusal, including one on the very first call. The
        // preset error text shows that a stop clears it.
        EXPECT_EQ(PmDocumentBuild::fromFileData(bytes, &error, [&](double) { return calls++ < stopAt; }), nullptr);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(calls, stopAt + 1);
    }
    EXPECT_EQ(PmContext::next_unique_id(), 42);
}

// A refused file gives the reason an open gives.
TEST_F(PmDocumentBuildTest, ARefusedFileGivesTheOpensReason) {
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"noise.pmap", QByteArray(4000, '\x9c')},
        {"later.pmap", *pmapDataWithDictionary(QVariantMap{{"pmap_version", qint64(4000)}, {"contexts", QVariantList()}}, false)},
        {"old.pmap", *pmapDataWithDictionary(QVariantMap{{"context", QVariantMap()}}, true)},
        {"empty.pmap", QByteArray()},
    };
    for (const auto& c : cases) {
        PixelMapModel model;
        // The expected text comes from a real open and not from a literal, so both paths have to
        // give the same reason whatever its wording. It must not be empty, or two missing reasons
        // would count as a match.
        const QString reason = model.openPixelMap(write(c.name, c.data));
        ASSERT_FALSE(reason.isEmpty()) << c.name;
        QString error;
        EXPECT_EQ(PmDocumentBuild::fromFileData(c.data, &error), nullptr) << c.name;
        EXPECT_EQ(error, reason) << c.name;
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
