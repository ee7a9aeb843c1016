#include "pixelmap/model/OmPixelMapFile.h"

#include "foundation/VNSDataCategory.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "platform/BackgroundWork.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

namespace {

QByteArray xmlOfDict(const QVariantMap& dict) { return PropertyList::write(dict, PropertyList::Format::Xml); }

QByteArray withLength(quint32 length, const QByteArray& stream) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((length >> (8 * i)) & 0xFF);
    return out + stream;
}

QByteArray zlibStream(const QByteArray& data) { return compress(data, Z_BEST_COMPRESSION).mid(4); }

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFileBytes(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

class PmapFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
    OmPixelMapFileDelegate delegate;
};

TEST(PmapData, ReaderTable) {
    const QByteArray plain = xmlOfDict({{"contexts", QVariantList()}, {"pmap_version", qint64(3900)}});
    const QByteArray binary = PropertyList::write(QVariantMap{{"a", 1}}, PropertyList::Format::Binary);
    const QByteArray once = compress(plain, Z_BEST_COMPRESSION);
    const QByteArray twice = compress(once, Z_BEST_COMPRESSION);
    QByteArray lyingInner = withLength(quint32(plain.size() + 1), zlibStream(plain));
    const QByteArray lying = compress(lyingInner, Z_BEST_COMPRESSION);
    const QByteArray hugePrefix = withLength(0xFFFFFFFFu, zlibStream(once));
    // 300 MB of zeros behind an honest length: over the cap, refused unread.
    const QByteArray bomb = withLength(300u << 20, zlibStream(QByteArray(1 << 20, '\0')));

    struct Case {
        const char* name;
        QByteArray data;
        bool ok;
        bool compressed;
    };
    const Case cases[] = {
        {"plain XML", plain, true, false},
        {"binary", binary + QByteArray(40, '\0'), true, false},
        {"28 bytes of a valid beginning", plain.left(28), false, false},
        {"29 bytes, cut", plain.left(29), true, false},
        {"compressed twice", twice, true, true},
        {"compressed once", once, false, false},
        {"inner length lies", lying, false, false},
        {"outer length beyond the cap", hugePrefix, false, false},
        {"zlib bomb", bomb, false, false},
        {"garbage", QByteArray(64, 'x'), false, false},
        {"empty", QByteArray(), false, false},
    };
    for (const Case& c : cases) {
        bool compressed = true;
        QString error;
        const auto out = readPmapData(c.data, &compressed, &error);
        EXPECT_EQ(out.has_value(), c.ok) << c.name;
        EXPECT_EQ(compressed, c.compressed) << c.name;
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
        if (c.ok && c.compressed) {
            EXPECT_EQ(*out, plain) << c.name;
        }
    }
    // Past the document bound, whichever layer says so: refused with the
    // bound named, before the claimed size is allocated.
    const QByteArray overBound = withLength(kMaxPmapInflatedSize + 1, zlibStream(once));
    const QByteArray innerOverBound =
        compress(withLength(kMaxPmapInflatedSize + 1, zlibStream(plain)), Z_BEST_COMPRESSION);
    const QByteArray plainOverBound = plain + QByteArray(qsizetype(kMaxPmapInflatedSize), ' ');
    for (const QByteArray& data : {overBound, innerOverBound, plainOverBound}) {
        QString error;
        EXPECT_FALSE(readPmapData(data, nullptr, &error).has_value());
        EXPECT_TRUE(error.contains(QStringLiteral("more than the %1 MB a pixel map may hold").arg(kMaxPmapInflatedSize >> 20)))
            << error.toStdString();
    }

    // A 29-byte cut parses as nothing: the dictionary reader refuses it.
    EXPECT_FALSE(dictionaryWithPmapData(plain.left(29)).has_value());
    EXPECT_FALSE(dictionaryWithPmapData(xmlOfDict({}).replace("<dict/>", "<array/>")).has_value());
    EXPECT_TRUE(dictionaryWithPmapData(twice).has_value());
}

TEST(PmapData, AnInflationShortOfMemoryIsSaidAsSuch) {
    // 40 MB that do not compress, behind the XML declaration, compressed
    // twice: each inflation needs its 40 MB.
    QByteArray plain(kPmapXmlSignature);
    plain.resize(plain.size() + (40 << 20));
    quint32 seed = 12345;
    for (qsizetype i = kPmapMinimumSize; i < plain.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        plain[i] = char(seed >> 24);
    }
    const QByteArray twice = compress(compress(plain));
    plain = QByteArray();
    // Room for the first inflation but not the second, as when another
    // large document holds the address space.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    QFile status(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    qint64 used = 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:")) used = line.mid(7).trimmed().split(' ').value(0).toLongLong() << 10;
    ASSERT_GT(used, 0);
    rlimit tight = before;
    tight.rlim_cur = rlim_t(used + (60 << 20));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    QString error;
    const bool read = readPmapData(twice, nullptr, &error).has_value();
    setrlimit(RLIMIT_AS, &before);
    EXPECT_FALSE(read);
    EXPECT_EQ(error.toStdString(), BackgroundWork::notEnoughMemory().toStdString());
}

TEST(PmapData, AFileMadeToInflateIsRefusedAndARepetitiveDocumentOpens) {
    // 64 MB of one character behind the XML declaration, compressed twice:
    // a few hundred bytes, well inside the size bound.
    const QByteArray spaces = QByteArray(kPmapXmlSignature) + QByteArray(64 << 20, ' ');
    const QByteArray bomb = compress(compress(spaces, Z_BEST_COMPRESSION), Z_BEST_COMPRESSION);
    ASSERT_LT(bomb.size(), 1000);
    QString error;
    EXPECT_FALSE(readPmapData(bomb, nullptr, &error).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("no pixel map compresses that far"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("64.0 MB"))) << error.toStdString();

    // The most repetitive document there is, one context copied 100,000
    // times, as the program saves it (a ratio of about 30,000).
    const QVariantMap doc = pmtest::document(QVariantList(100000, pmtest::context(qint64(0), {})));
    const QByteArray saved = *pmapDataWithDictionary(doc, true);
    error.clear();
    const auto read = dictionaryWithPmapData(saved, &error);
    ASSERT_TRUE(read.has_value()) << error.toStdString();
    EXPECT_EQ(read->value("contexts").toList().size(), 100000);
}

TEST(PmapData, WriterCompressesTwiceWithLittleEndianLengths) {
    const QVariantMap dict{{"pmap_version", qint64(3900)}, {"contexts", QVariantList()}};
    const QByteArray plain = *pmapDataWithDictionary(dict, false);
    EXPECT_TRUE(plain.startsWith(kPmapXmlSignature));
    const QByteArray packed = *pmapDataWithDictionary(dict, true);
    const auto* b = reinterpret_cast<const uchar*>(packed.constData());
    const quint32 outerLength = b[0] | b[1] << 8 | b[2] << 16 | quint32(b[3]) << 24;
    const QByteArray inner = *decompress(packed);
    EXPECT_EQ(outerLength, quint32(inner.size()));
    EXPECT_EQ(*decompress(inner), plain);

    QString error;
    EXPECT_FALSE(pmapDataWithDictionary({{"bad", QVariant::fromValue(QPointF(1, 2))}}, false, &error));
    EXPECT_EQ(error, "ERROR: save failed.  Failed to serialize data!");
}

TEST_F(PmapFileTest, SaveWritesANewUuidEachTimeAndFailuresKeepTheOldFile) {
    OmPixelMapFile file(&delegate);
    writeFileBytes(path("a.pmap"), xmlOfDict({{"contexts", QVariantList()}}));
    ASSERT_TRUE(file.open(path("a.pmap"), nullptr, nullptr));
    ASSERT_TRUE(file.save());
    const QString first = dictionaryWithPmapData(readFileBytes(path("a.pmap")))->value("uuid").toString();
    ASSERT_TRUE(file.save());
    const QByteArray saved = readFileBytes(path("a.pmap"));
    const QString second = dictionaryWithPmapData(saved)->value("uuid").toString();
    EXPECT_EQ(first.size(), 36);
    EXPECT_NE(first, second);

    UserDefaults::standard().setObject(kPixelMapCompress, true);
    ASSERT_TRUE(file.save());
    bool compressed = false;
    ASSERT_TRUE(readPmapData(readFileBytes(path("a.pmap")), &compressed));
    EXPECT_TRUE(compressed);
    UserDefaults::standard().setObject(kPixelMapCompress, false);

    const QByteArray before = readFileBytes(path("a.pmap"));
    file.dict().insert("unwritable", QVariant::fromValue(QPointF(1, 1)));
    QString error;
    EXPECT_FALSE(file.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFileBytes(path("a.pmap")), before);
    file.dict().remove("unwritable");

    // The target's folder is a file: the write fails and leaves nothing behind.
    writeFileBytes(path("plainfile"), "x");
    EXPECT_FALSE(file.saveAs(path("plainfile") + "/b.pmap", true, &error));
    EXPECT_EQ(readFileBytes(path("a.pmap")), before);
}

// A save on the writer thread writes the bytes a save on the main thread
// would; its report (which tells a live server to reload) comes only once
// the file is in place; a later save waits for it instead of racing it; and
// a document closed with a save in flight still leaves that save on disk.
TEST_F(PmapFileTest, BackgroundSavesWriteTheSameBytesInOrderAndSurviveTheEnd) {
    struct Recording : OmPixelMapFileDelegate {
        void backgroundSaveFinished(const QString& path, const std::optional<QDateTime>& date,
                                    const QString&) override {
            onDisk << readFileBytes(path);
            written << date.has_value();
        }
        QList<QByteArray> onDisk;
        QList<bool> written;
    } recording;
    UserDefaults::standard().setObject(kPixelMapCompress, true);
    QVariantList fixtures;
    for (int i = 0; i < 3000; ++i) fixtures << QVariantMap{{"fix_name", QStringLiteral("Fixture %1").arg(i)}};
    writeFileBytes(path("a.pmap"), xmlOfDict({{"contexts", fixtures}}));
    {
        OmPixelMapFile file(&recording);
        ASSERT_TRUE(file.open(path("a.pmap"), nullptr, nullptr));
        file.saveInBackground();
        const QVariantMap snapshot = file.dict();
        file.dict().insert("mark", "edited while the first was written");
        ASSERT_TRUE(file.save());
        ASSERT_EQ(recording.onDisk.size(), 1);
        EXPECT_TRUE(recording.written[0]);
        EXPECT_EQ(recording.onDisk[0], *pmapDataWithDictionary(snapshot, true));
        EXPECT_EQ(dictionaryWithPmapData(readFileBytes(path("a.pmap")))->value("mark").toString(),
                  "edited while the first was written");

        file.dict().insert("mark", "in flight at the end");
        file.saveInBackground();
    }
    EXPECT_EQ(dictionaryWithPmapData(readFileBytes(path("a.pmap")))->value("mark").toString(),
              "in flight at the end");
    UserDefaults::standard().setObject(kPixelMapCompress, false);
}

TEST_F(PmapFileTest, AFailedOpenLeavesTheOpenDocument) {
    OmPixelMapFile file(&delegate);
    writeFileBytes(path("good.pmap"), xmlOfDict({{"contexts", QVariantList()}, {"mark", "good"}}));
    writeFileBytes(path("bad.pmap"), QByteArray(100, 'z'));
    ASSERT_TRUE(file.open(path("good.pmap"), nullptr, nullptr));
    bool notFound = false;
    QString error;
    EXPECT_FALSE(file.open(path("bad.pmap"), &notFound, nullptr, &error));
    EXPECT_FALSE(notFound);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(file.open(path("missing.pmap"), &notFound, nullptr));
    EXPECT_TRUE(notFound);
    EXPECT_EQ(file.fileName(), path("good.pmap"));
    EXPECT_EQ(file.dict().value("mark").toString(), "good");
    EXPECT_FALSE(file.needsSave());
}

TEST_F(PmapFileTest, UntitledAndNewDocuments) {
    struct Untitled : OmPixelMapFileDelegate {
        QVariantMap untitledPixelMap() override { return {{"from", "default"}}; }
    } untitled;
    OmPixelMapFile file(&untitled);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.dict().value("from").toString(), "default");
    file.createNewFile(path("new.pmap"));
    EXPECT_TRUE(file.isOpen());
    EXPECT_TRUE(file.needsSave());
    EXPECT_TRUE(file.dict().isEmpty());
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.fileName().isEmpty());
}

}  // namespace

KELO_TEST_MAIN_CORE()
