#pragma once

#include "platform/BackgroundWork.h"

#include <QByteArray>
#include <QString>

class PixelMapModel;

// An export of the selected context's fixtures, or of the destinations, to a
// CSV file the operator chose: the text is made from the document on the
// main thread, written on a thread of its own (the file may lie on a share
// that stops answering), and the status told once the write has ended.
// Main thread only.
class PmCsvExport {
public:
    struct Job {
        bool destinations = false;
        QByteArray data;
        QString status;  // what making the text said
        int count = 0;   // the fixtures or destinations written
        bool refused = false;  // nothing to write: `status` is the whole answer
    };
    static Job fixtures(PixelMapModel& model);
    static Job destinations(PixelMapModel& model);
    // The status once the write to `path` ended; `error` is the system's
    // reason when it failed.
    static QString written(const Job& job, const QString& path, BackgroundWork::Outcome outcome,
                           const QString& error);
};
