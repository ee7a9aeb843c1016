#pragma once

#include "pixelmap/model/PixelMapConstants.h"
#include "platform/BackgroundWork.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>

class PixelMapModel;

// An export of the selected context's fixtures, or of the destinations, to a
// CSV file the operator chose: what it writes is taken from the document on
// the main thread, its text made and written on a thread of its own (a large
// context takes seconds to make, and the file may lie on a share that stops
// answering), and the status told once the write has ended, or once a write
// given up too late to stop it has replaced the file after all.
class PmCsvExport {
public:
    // Made on the main thread; `notes` and, for destinations, `count` are
    // the making's until the text has been made.
    struct Job {
        bool destinations = false;
        QString head;          // the status's first lines
        bool refused = false;  // nothing to write: `head` is the whole answer
        QVariantList fixtures;                  // their dictionaries
        std::array<QList<QVariantMap>, kPmProtocolCount> lists;  // the destinations, by protocol
        QString notes;  // what making the text said
        int count = 0;  // the fixtures or destinations written
    };
    // Main thread.
    static std::shared_ptr<Job> fixtures(PixelMapModel& model);
    static std::shared_ptr<Job> destinations(PixelMapModel& model);
    // The text; `progress` as PmCsvExportImport::exportText's. Any thread.
    static QByteArray text(Job& job, const std::function<bool(double fraction)>& progress = {});
    // The status once the write to `path` ended; `error` is the system's
    // reason when it failed.
    static QString written(const Job& job, const QString& path, BackgroundWork::Outcome outcome,
                           const QString& error);
    // The status once a write given up too late replaced the file after all.
    static QString writtenAfterCancel(const Job& job);
};
