/*
 * Turns alerts, status texts and file write failures into log lines, with no window and nobody to
 * wait for.
 */
#include "app/KeloHeadlessFrontEnd.h"

#include "foundation/OmLog.h"

int KeloHeadlessFrontEnd::runAlert(const VTaskAlert& alert) {
    OmLogNoFlood(kOmLogWarning, "%s: %s\n", qPrintable(alert.title), qPrintable(alert.text));
    return -1;
}

void KeloHeadlessFrontEnd::showStatusText(const QString& text, const QColor&) {
    if (text.isEmpty()) return;
    // A newline is added only where the text does not end in one, so both forms give a finished
    // line.
    OmLogNoFlood(kOmLogInfo, "%s%s", qPrintable(text), text.endsWith('\n') ? "" : "\n");
}

void KeloHeadlessFrontEnd::fileNotWritten(const FileWriteProblem& problem) {
    const QByteArray kind = "file not written: " + problem.path.toUtf8();
    OmLogNoFloodOfKind(kOmLogError, kind.constData(), "Cannot write the %s to %s: %s\n",
                       qPrintable(problem.what), qPrintable(problem.path), qPrintable(problem.reason));
}
