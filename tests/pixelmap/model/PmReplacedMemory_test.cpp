// A large document replaced by a small one gives its memory back to the
// system within seconds, not at the next document change.

#include "pixelmap/model/PixelMapModel.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModelDelegate.h"
#include "platform/ProcessHeap.h"
#include "platform/UserDefaults.h"
#include "support/CheckedBuild.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct QuietView : PixelMapModelDelegate {};

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

QString write(const QString& path, const QVariantMap& doc) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(doc, true));
    return path;
}

TEST(ReplacedDocumentMemory, GoesBackWithinSecondsOfTheReplacement) {
    if (!kelo::test::kCLibraryHeap) GTEST_SKIP() << "no C library heap to trim";
    // The heap as the program sets it up: freed memory is kept for reuse up
    // to a threshold, so only an explicit trim hands a large document back.
    ASSERT_TRUE(ProcessHeap::configure());
    QTemporaryDir dir;
    UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    const QString small = write(dir.filePath("small.pmap"), pmtest::bar3Document(1, 1000));
    const QString large = write(dir.filePath("large.pmap"), pmtest::bar3Document(4, 40000));

    QuietView view;
    PixelMapModel model(&view);
    model.loadStockProfiles();
    ASSERT_EQ(model.openPixelMap(small), "");
    runFor(1000);
    const double withSmall = residentMegabytes();
    ASSERT_EQ(model.openPixelMap(large), "");
    ASSERT_EQ(model.mergedFixList().size(), 160000u);
    ASSERT_GT(residentMegabytes(), withSmall + 150) << "the large document is not large enough to tell";

    ASSERT_EQ(model.openPixelMap(small), "");
    ASSERT_EQ(model.mergedFixList().size(), 1000u);
    EXPECT_TRUE(processUntil([&] { return residentMegabytes() < withSmall + 60; }, 5000))
        << residentMegabytes() << " MB kept, " << withSmall << " MB before the large document";
}

}  // namespace

KELO_TEST_MAIN_CORE()
