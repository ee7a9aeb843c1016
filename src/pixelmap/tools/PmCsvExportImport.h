#pragma once

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmListRoom.h"
#include "pixelmap/model/PmMergeIndex.h"
#include "pixelmap/model/PmPlistImport.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PixelMapModel;
class PmContext;
class PmFixture;
class PmMergeIndex;

// Fixtures of the selected context exchanged with other tools as plain
// comma-separated text: one header line of fixture keys, one line per
// fixture. There is no quoting, so a comma inside a value always splits it;
// export reports such values instead of writing a file that reads back wrong.
//
// An import is one undo step. Main thread only.
class PmCsvExportImport {
public:
    enum FixtureOption : int32_t { AddAll = 0, MergeByAddress = 1, MergeByPosition = 2 };

    explicit PmCsvExportImport(PixelMapModel& model);

    static QString requiredImportHeader();
    static QString standardImportHeader();
    static QString overrideImportHeader();
    static QString destinationsHeader();

    // The tuning value text to store for `value` read from a file (null when
    // absent): three "_"-separated numbers clamped to 0..255. A part that is
    // no number gives the fallback and its reason in `refusal`.
    static QString validateTuningImportValue(const QString& value, const QString& key, QString* refusal = nullptr);

    // The export text of a context; problems are appended to `status`.
    // PmCsvExport writes it.
    static QByteArray exportText(const PmContext& context, QString& status);
    // The same for fixtures given as their dictionaries (dictFromFixture),
    // so that the text can be made off the main thread: `progress` gets the
    // fraction made and, answering false, stops it (the text is then
    // empty). Any thread.
    using Progress = std::function<bool(double fraction)>;
    static QByteArray exportText(const QVariantList& fixtures, QString& status, const Progress& progress = {});

    // Asked when rows carry negative positions: answers true to translate
    // the new fixtures by (tx, ty), false to leave them forced to zero.
    using NegativeChoice = std::function<bool(const QString& message, int tx, int ty)>;

    // Reads a CSV file of fixtures into the selected context. `maxGroups` is
    // the highest group number a row may give. A path ending in "plist" or
    // "pmap" is read as a property list instead (PmPlistImport), asking
    // `flip` before an older file is flipped.
    using FlipQuestion = std::function<int(const QString& note)>;  // 0, 1 flip; 2 not
    QString importFile(const QString& path, int32_t maxGroups, const NegativeChoice& choice = {},
                       const FlipQuestion& flip = {});
    // The same for the bytes of a property-list file.
    QString importPlistData(const QByteArray& data, const FlipQuestion& flip = {});
    // A property-list file's bytes read as an open reads a document: its
    // numbers held to what the model takes, each repair said in `repairs`.
    // Nothing, with `error` set, when it is no property list. Any thread.
    static std::optional<QVariantMap> readPlistFile(const QByteArray& data, QString* error, QStringList* repairs);
    // The same for a property-list file already read (readPlistFile), or its
    // refusal in `error` when `dict` is empty; the status lists `repairs`.
    QString importPlistDictionary(const std::optional<QVariantMap>& dict, const QString& error,
                                  const FlipQuestion& flip = {}, PmPlistImport::Prebuilt* prebuilt = nullptr,
                                  const QStringList& repairs = {});
    // The same on bytes already read (the fuzzer and the benchmark).
    QString importData(const QByteArray& data, int32_t maxGroups, const NegativeChoice& choice = {});

    // A fixture import in three steps, so that the parse can run off the main
    // thread: prepare copies what the parse needs from the model (main
    // thread), parse reads the rows and builds their fixtures touching no
    // model (any thread; `progress` gets the fraction done and stops the
    // parse, answering false, when it answers false), apply adds the result
    // as one undo step (main thread). importData is the three in a row.
    struct FixtureImport;
    std::shared_ptr<FixtureImport> prepareFixtureImport(QByteArray data, int32_t maxGroups) const;
    static bool parseFixtureImport(FixtureImport& job, const Progress& progress);
    QString applyFixtureImport(FixtureImport& job, const NegativeChoice& choice = {});
    // The bytes of a file to import, or nothing with the answer to give in
    // `refusal` (no context, 'Test Only' mode, an unreadable file).
    std::optional<QByteArray> readFixtureFile(const QString& path, QString& refusal) const;
    static bool isPlistPath(const QString& path);

    int32_t importFixtureOptions() const { return importFixtureOptions_; }
    void setImportFixtureOptions(int32_t v) { importFixtureOptions_ = v; }

    // Destinations: one line per destination of the four protocols.
    enum DestOption : int32_t { AddDestinations = 0, ReplaceDestinations = 1 };
    QByteArray exportDestinationsText(QString& status) const;
    // The same for destination lists taken from the document, by protocol,
    // with `progress` as exportText's. Any thread.
    using DestinationLists = std::array<QList<QVariantMap>, kPmProtocolCount>;
    static QByteArray exportDestinationsText(const DestinationLists& lists, QString& status,
                                             const Progress& progress = {});
    QString importDestinations(const QString& path);
    QString importDestinationsData(const QByteArray& data);
    // A destinations import in the same three steps as a fixture import:
    // prepare (main thread), parse (any thread, touches no model), apply
    // (main thread, one undo step). importDestinationsData is the three.
    struct DestinationImport;
    std::shared_ptr<DestinationImport> prepareDestinationImport(QByteArray data) const;
    static bool parseDestinationImport(DestinationImport& job, const Progress& progress);
    QString applyDestinationImport(DestinationImport& job);
    // The bytes of a destinations file, or nothing with the answer in
    // `refusal` ('Test Only' mode, an unreadable file); readFixtureFile
    // without its context check.
    std::optional<QByteArray> readDestinationFile(const QString& path, QString& refusal) const;
    int32_t importDestOptions() const { return importDestOptions_; }
    void setImportDestOptions(int32_t v) { importDestOptions_ = v; }

private:
    // Decodes a file's bytes: the text, or nothing with the status to return.
    static std::optional<QString> decodedText(const QByteArray& data, QString& status);
    // What a parse made ready for the adding (PixelMapModel::addFixtures):
    // the fixtures' dictionaries, the fixtures in sort column `sortedBy`'s
    // order, for the context protocol they were made for.
    struct Prepared {
        QVariantList written;
        std::vector<PmFixture*> sorted;
        int32_t sortedBy = -1;
        int protocol = -1;
        PmListRoom room;
    };
    // Goes through the parsed rows: the fixtures to add, their dictionaries,
    // the rows' notes and errors, merges into the context through `index`
    // (any thread without merges, then `index` is null).
    static void collectRows(FixtureImport& job, PmMergeIndex* index, const QVariantList& profiles);
    // Adds the new fixtures to the selected context, commits the undo step
    // and appends the summary.
    QString finishImport(std::vector<std::unique_ptr<PmFixture>> added, int merged, int errors,
                         QString status, Prepared* prepared = nullptr);

    PixelMapModel& model_;
    int32_t importFixtureOptions_ = AddAll;
    int32_t importDestOptions_ = AddDestinations;
};

// A fixture file read off the main thread: what the parse needs is copied
// from the model first, the rows are parsed and their fixtures built from
// those copies, and the model is touched only when the result is applied.
struct PmCsvExportImport::FixtureImport {
    QByteArray data;
    int32_t maxGroups = 0;
    // The option chosen when the import began: merging needs each row's
    // dictionary, adding does not.
    int option = AddAll;
    QVariantList profiles;
    int ctxProtocol = kPmProtocolArtNet;
    int32_t contextId = 0;
    qsizetype contextSize = 0;  // its fixtures when the import began
    PmListRoom::Sizes listSizes;  // the lists an adding grows, when it began
    // The keys of the context's fixtures when a merge began. A row that will
    // merge needs only its key and dictionary, so its fixture goes as soon as
    // it was read instead of every row holding one until the rows are applied.
    PmKeyTable knownKeys;

    bool merging() const { return option == MergeByAddress || option == MergeByPosition; }
    PmMergeIndex::By mergeBy() const {
        return option == MergeByPosition ? PmMergeIndex::By::Position : PmMergeIndex::By::Address;
    }
    bool mergeByPort() const { return ctxProtocol == kPmProtocolKinetPortOut; }

    struct Row {
        QString notes;  // what reading the row said, in row order
        bool tooMany = false;
        int fields = 0;
        bool complete = false;
        bool badProfile = false;
        QString badKey, badReason;  // a value its column cannot take
        QVariantMap dict;
        std::unique_ptr<PmFixture> fixture;  // null for a row expected to merge
        QVariant written;                    // the fixture's dictionary, written by the parse
        PmMergeIndex::Key key{};             // when merging
        QPointF position;                    // the original position, when merging
    };
    QString status;
    bool refused = false;  // `status` is the whole answer
    std::vector<Row> rows;
    // Adding without merges: the rows' fixtures in this sort column's order.
    int32_t sortColumn = 0;
    std::vector<PmFixture*> sorted;
    // The rows gone through (collectRows): the fixtures to add, their
    // dictionaries, the counts.
    bool collected = false;
    std::vector<std::unique_ptr<PmFixture>> added;
    QVariantList written;
    PmListRoom room;  // for adding every row
    int merged = 0, errors = 0;
    int negatives = 0;
    double minX = 10000, minY = 10000;
};
