/*
 * Times three groups of foundation code: log writes from one and from four threads, property lists
 * read and written by our code and by raw libplist, and typed numbers parsed at growing lengths.
 * The log benchmarks share one logger, which the Setup hook opens before the threads start and the
 * Teardown hook closes after they end. The property list benchmarks share one set of documents,
 * built on first use and then only read, so both sides work on the same input. Counters beside the
 * times show what was produced.
 */
#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "platform/PropertyList.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>

#include <plist/plist.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// plist_t is a plain void pointer, so the owner is a unique_ptr to void with this deleter.
// plist_free releases the whole tree under the node, and unique_ptr does not call the deleter for
// null.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The logger redirects stdout into a file in a temporary folder only while a
// benchmark runs, so the reporter's output still reaches the terminal.
std::unique_ptr<QTemporaryDir> gLogDir;
std::unique_ptr<OmLog> gLog;
// Shared by the threads of a run and not reset between runs, so a serial does not come twice in
// one process.
std::atomic<long long> gSerial{0};

void openLog(const benchmark::State&) {
    gLogDir = std::make_unique<QTemporaryDir>();
    gLog = std::make_unique<OmLog>(gLogDir->path(), "benchmark starting up...\n");
    gLog->setLoggingTag("Bench");
}

void closeLog(const benchmark::State&) {
    // The logger goes first, while the folder it was given still exists: QTemporaryDir removes the
    // folder when it is destroyed.
    gLog.reset();
    gLogDir.reset();
}

// Every text is new in its first 14 characters, so each line is judged in
// full and written.
void BM_LogDistinctLines(benchmark::State& state) {
    for (auto _ : state) {
        // Serial 7 starts its line with "000000000007 d": twelve digits, a space and a letter make
        // the 14 characters, and the zero padding keeps the changing digits inside them.
        gLog->d("%012lld distinct line from thread %d", gSerial.fetch_add(1), state.thread_index());
    }
    state.SetItemsProcessed(state.iterations());
}
// UseRealTime takes the rates from wall time, so the time a thread spends waiting for another one
// counts too.
BENCHMARK(BM_LogDistinctLines)
    ->Setup(openLog)
    ->Teardown(closeLog)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

// One text over and over: after the second copy every call is suppressed.
void BM_LogRepeatedLine(benchmark::State& state) {
    for (auto _ : state) gLog->d("the same line from every thread");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogRepeatedLine)
    ->Setup(openLog)
    ->Teardown(closeLog)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

// ---- Property lists: ours against raw libplist on the same documents ----

// About 1 MB of XML: a content list whose records repeat their keys and
// several of their strings, as real catalogues do.
QVariant catalogue() {
    static const QStringList kinds = {"movie", "still", "audio", "generator"};
    static const QStringList tags = {
        "intro", "loop", "stage left", "stage right", QString::fromUtf8("caf\u00e9"), "outro"};
    // A fixed date in UTC keeps the document the same on any day and in any time zone.
    const QDateTime base(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
    QVariantList items;
    for (int i = 0; i < 1600; ++i) {
        QByteArray thumb(24, '\0');
        for (int b = 0; b < thumb.size(); ++b) thumb[b] = char((i * 31 + b * 7) & 0xFF);
        // Record 7, for example, is "Clip 00007" in folder7, a generator of height 1080, lasting
        // 14.25 and modified 679 seconds after the base, with the tags "loop" and "stage left".
        items.append(QVariantMap{
            {"name", QStringLiteral("Clip %1").arg(i, 5, 10, QLatin1Char('0'))},
            {"path", QStringLiteral("/media/content/folder%1/clip%2.mov").arg(i % 40).arg(i)},
            {"kind", kinds[i % kinds.size()]},
            {"width", 1920},
            {"height", i % 3 ? 1080 : 720},
            {"duration", 12.5 + i * 0.25},
            {"modified", base.addSecs(i * 97)},
            {"enabled", i % 5 != 0},
            {"thumbnail", thumb},
            {"tags", QVariantList{tags[i % tags.size()], tags[(i / 3) % tags.size()]}},
        });
    }
    return QVariantMap{{"version", 3}, {"title", "Content"}, {"items", items}};
}

struct Documents {
    QVariant tree;
    QByteArray xml;     // as our writer puts it
    QByteArray binary;  // as libplist puts it, so both readers parse the same bytes
    PlistPtr node;      // the same tree in libplist's form
};

const Documents& documents() {
    // The lambda runs once, on the first call. The benchmarks call documents() before their timed
    // loops, so building the tree is not measured.
    static const Documents docs = [] {
        Documents d;
        d.tree = catalogue();
        d.xml = PropertyList::write(d.tree, PropertyList::Format::Xml);
        plist_t node = nullptr;
        plist_from_xml(d.xml.constData(), static_cast<uint32_t>(d.xml.size()), &node);
        // d.node owns the tree from here on; the raw pointer stays valid for the call below and
        // must not be freed.
        d.node.reset(node);
        char* bin = nullptr;
        uint32_t length = 0;
        plist_to_bin(node, &bin, &length);
        // QByteArray copies the bytes, so libplist's own buffer can be freed straight after.
        d.binary = QByteArray(bin, length);
        std::free(bin);
        return d;
    }();
    return docs;
}

void BM_PlistReadXmlOurs(benchmark::State& state) {
    const QByteArray& xml = documents().xml;
    // The returned value is destroyed within the pass, so its release is timed, as it is in the
    // libplist counterpart.
    for (auto _ : state) benchmark::DoNotOptimize(PropertyList::read(xml));
    state.SetBytesProcessed(state.iterations() * xml.size());
}
BENCHMARK(BM_PlistReadXmlOurs)->Unit(benchmark::kMillisecond);

// Parsing and freeing: a reader of the raw library pays for both.
void BM_PlistReadXmlLibplist(benchmark::State& state) {
    const QByteArray& xml = documents().xml;
    for (auto _ : state) {
        plist_t node = nullptr;
        plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &node);
        plist_free(node);
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}
BENCHMARK(BM_PlistReadXmlLibplist)->Unit(benchmark::kMillisecond);

void BM_PlistReadBinaryOurs(benchmark::State& state) {
    const QByteArray& bin = documents().binary;
    for (auto _ : state) benchmark::DoNotOptimize(PropertyList::read(bin));
    state.SetBytesProcessed(state.iterations() * bin.size());
}
BENCHMARK(BM_PlistReadBinaryOurs)->Unit(benchmark::kMillisecond);

void BM_PlistReadBinaryLibplist(benchmark::State& state) {
    const QByteArray& bin = documents().binary;
    for (auto _ : state) {
        plist_t node = nullptr;
        plist_from_bin(bin.constData(), static_cast<uint32_t>(bin.size()), &node);
        plist_free(node);
    }
    state.SetBytesProcessed(state.iterations() * bin.size());
}
BENCHMARK(BM_PlistReadBinaryLibplist)->Unit(benchmark::kMillisecond);

void BM_PlistWriteXmlOurs(benchmark::State& state) {
    const QVariant& tree = documents().tree;
    qsizetype size = 0;
    // Only the size outlives the pass. It is reported so that a difference in time can be read
    // beside a difference in output length.
    for (auto _ : state) size = PropertyList::write(tree, PropertyList::Format::Xml).size();
    state.counters["output_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PlistWriteXmlOurs)->Unit(benchmark::kMillisecond);

void BM_PlistWriteXmlLibplist(benchmark::State& state) {
    plist_t node = documents().node.get();
    uint32_t size = 0;
    for (auto _ : state) {
        // plist_to_xml allocates a new buffer on each call; without the free below, the loop would
        // leak one document per pass.
        char* xml = nullptr;
        plist_to_xml(node, &xml, &size);
        std::free(xml);
    }
    state.counters["output_bytes"] = size;
}
BENCHMARK(BM_PlistWriteXmlLibplist)->Unit(benchmark::kMillisecond);

void BM_PlistWriteBinaryOurs(benchmark::State& state) {
    const QVariant& tree = documents().tree;
    qsizetype size = 0;
    for (auto _ : state) size = PropertyList::write(tree, PropertyList::Format::Binary).size();
    state.counters["output_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PlistWriteBinaryOurs)->Unit(benchmark::kMillisecond);

void BM_PlistWriteBinaryLibplist(benchmark::State& state) {
    plist_t node = documents().node.get();
    uint32_t size = 0;
    for (auto _ : state) {
        char* bin = nullptr;
        plist_to_bin(node, &bin, &size);
        std::free(bin);
    }
    state.counters["output_bytes"] = size;
}
BENCHMARK(BM_PlistWriteBinaryLibplist)->Unit(benchmark::kMillisecond);

// A typed number costs time in proportion to its length: a pasted sum of
// tens of thousands of characters must not hold the window.
void readTypedSum(benchmark::State& state, const QLocale& locale) {
    // The text grows by two characters from "1", so its length is always odd: 3 gives "1+1", while
    // 20000 gives 20001 characters. The "chars" counter reports the real length.
    QString text = QStringLiteral("1");
    while (text.size() < state.range(0)) text += QStringLiteral("+1");
    const NumberReader reader = NumberReader::real(-1e9, 1e9).arithmetic();
    bool ok = true;
    for (auto _ : state) ok = reader.readTyped(text, locale).ok;
    // 1 if the last pass accepted the sum and 0 if it was refused, so that a quick refusal is not
    // taken for a quick read.
    state.counters["taken"] = ok;
    state.counters["chars"] = double(text.size());
}

void BM_ReadTypedSumEnglish(benchmark::State& state) {
    readTypedSum(state, QLocale(QLocale::English, QLocale::UnitedStates));
}
BENCHMARK(BM_ReadTypedSumEnglish)->Arg(3)->Arg(999)->Arg(20000)->Arg(40000)->Unit(benchmark::kMicrosecond);

void BM_ReadTypedSumGerman(benchmark::State& state) {
    readTypedSum(state, QLocale(QLocale::German, QLocale::Germany));
}
BENCHMARK(BM_ReadTypedSumGerman)->Arg(3)->Arg(999)->Arg(20000)->Arg(40000)->Unit(benchmark::kMicrosecond);

void BM_ReadTypedShortNumber(benchmark::State& state) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const NumberReader reader = NumberReader::real(-1e9, 1e9).arithmetic();
    double value = 0;
    // In German notation the point groups thousands and the comma marks decimals, so the text
    // means 1234.5; the counter shows what was read.
    for (auto _ : state) value = reader.readTyped(u"1.234,5", german).value;
    state.counters["value"] = value;
}
BENCHMARK(BM_ReadTypedShortNumber);

}  // namespace

BENCHMARK_MAIN();
