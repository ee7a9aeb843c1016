#include "pixelmap/tools/PmCsvExport.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/tools/PmCsvExportImport.h"

PmCsvExport::Job PmCsvExport::fixtures(PixelMapModel& model) {
    Job job;
    const PmContext* context = model.selectedContext();
    if (!context) {
        job.refused = true;
        job.status = QStringLiteral("Status:\nNo context selected.\n");
        return job;
    }
    job.status = QStringLiteral("Status:\nExport to file.\n");
    job.data = PmCsvExportImport::exportText(*context, job.status);
    job.count = int(context->fixtures().size());
    return job;
}

PmCsvExport::Job PmCsvExport::destinations(PixelMapModel& model) {
    Job job;
    job.destinations = true;
    job.status = QStringLiteral("Status:\nExport destinations to file.\n");
    job.data = PmCsvExportImport(model).exportDestinationsText(job.status);
    job.count = int(job.data.count('\n')) - 1;
    return job;
}

QString PmCsvExport::written(const Job& job, const QString& path, BackgroundWork::Outcome outcome,
                             const QString& error) {
    if (job.refused) return job.status;
    switch (outcome) {
        case BackgroundWork::Outcome::Finished:
            return job.status + (job.destinations ? QStringLiteral("exported %1 destinations to file\n")
                                                  : QStringLiteral("exported %1 fixtures to file\n"))
                                    .arg(job.count);
        case BackgroundWork::Outcome::Canceled:
            return job.status + QStringLiteral("\nexport canceled\n");
        case BackgroundWork::Outcome::Failed:
            break;
    }
    return job.status + QStringLiteral("\nerror writing to file!\ncannot write '%1': %2").arg(path, error);
}
