#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// An image file read for a context's background and turned into what the
// document keeps under "bgImages": a TIFF, LZW-compressed by Qt's TIFF
// writer where it is installed, else the program's own baseline TIFF (which
// it reads back without that writer). The file is decoded within the
// limits every stored picture is read with, so what is stored can be
// shown. Tens of megapixels take seconds: the work runs on any thread,
// reports its progress and stops when asked.
class PmBackgroundImport {
public:
    // The share done (0..1); false stops the work.
    using Progress = std::function<bool(double)>;

    struct Result {
        // The file's name, the image's key in "bgImages".
        QString name;
        QByteArray stored;
        QSize size;
        // Why nothing was stored, in words for the operator; empty when
        // the image was read or the work was stopped.
        QString refusal;
        bool stopped = false;
    };

    static Result read(const QString& path, const Progress& progress = {});
    // The stored form of a picture; empty when stopped.
    static QByteArray storedForm(const QImage& image, const Progress& progress = {});
};
