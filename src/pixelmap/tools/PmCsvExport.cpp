/*
 * Gathers what a CSV export needs into a job, turns the job into bytes, and words the status
 * message for the way the write ended. The text step works from the job and not the model, and for
 * destinations it also settles the count, so it has to run before a finished export is reported.
 */
#include "pixelmap/tools/PmCsvExport.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/tools/PmCsvExportImport.h"

std::shared_ptr<PmCsvExport::Job> PmCsvExport::fixtures(PixelMapModel& model) {
    auto job = std::make_shared<Job>();
    PmContext* context = model.selectedContext();
    if (!context) {
        // A refused job is still a real object, so the caller can pass it to written, which hands
        // back this head unchanged.
        job->refused = true;
        job->head = QStringLiteral("Status:\nNo context selected.\n");
        return job;
    }
    job->head = QStringLiteral("Status:\nExport to file.\n");
    // The dictionaries a save writes: unchanged fixtures hand out the ones
    // they made last, shared, so taking them is quick.
    job->fixtures = context->mutableCopyDeep().value(QStringLiteral("fixtures")).toList();
    job->count = int(context->fixtures().size());
    return job;
}

std::shared_ptr<PmCsvExport::Job> PmCsvExport::destinations(PixelMapModel& model) {
    auto job = std::make_shared<Job>();
    job->destinations = true;
    job->head = QStringLiteral("Status:\nExport destinations to file.\n");
    // The protocol number is the index, so lists needs a slot for each value below
    // kPmProtocolCount.
    for (int protocol = 0; protocol < kPmProtocolCount; ++protocol) job->lists[size_t(protocol)] = model.destList(protocol);
    return job;
}

QByteArray PmCsvExport::text(Job& job, const std::function<bool(double fraction)>& progress) {
    if (!job.destinations) return PmCsvExportImport::exportText(job.fixtures, job.notes, progress);
    QByteArray data = PmCsvExportImport::exportDestinationsText(job.lists, job.notes, progress);
    // One line break is not counted as a destination: six in the text give a count of five.
    job.count = int(data.count('\n')) - 1;
    return data;
}

QString PmCsvExport::written(const Job& job, const QString& path, BackgroundWork::Outcome outcome,
                             const QString& error) {
    if (job.refused) return job.head;
    switch (outcome) {
        case BackgroundWork::Outcome::Finished:
            // The count is filled into the chosen sentence alone, so a percent sign in the head or
            // notes stays as it is.
            return job.head + job.notes +
                   (job.destinations ? QStringLiteral("exported %1 destinations to file\n")
                                     : QStringLiteral("exported %1 fixtures to file\n"))
                       .arg(job.count);
        case BackgroundWork::Outcome::Canceled:
            // The making may still run: its notes are not read.
            return job.head + QStringLiteral("\nexport canceled\n");
        case BackgroundWork::Outcome::Failed:
            break;
    }
    // Both values go in with one call, so a path that itself contains %2 is not filled in again.
    return job.head + job.notes + QStringLiteral("\nerror writing to file!\ncannot write '%1': %2").arg(path, error);
}

QString PmCsvExport::writtenAfterCancel(const Job& job) {
    // The path and error can be empty because only the failure message uses them.
    return written(job, QString(), BackgroundWork::Outcome::Finished, QString()) +
           QStringLiteral("\nCancel came too late: the file was written.\n");
}
