#pragma once

#include "imageremap/ImageRemapCsv.h"
#include "platform/PlistNode.h"

#include <QString>

// Image-remap screens as SVG shapes. The export writes one configuration's
// screens as rectangles and polygons; the import reads the rectangles,
// polygons and polylines of a file back as screens, cutting outlines with
// more than one reflex corner into triangles. Only outline geometry travels.
class ImageRemapSvg {
public:
    // What a file's shapes make.
    struct Scan {
        PlistNode::Ptr screens = PlistNode::array();
        QString texSize;         // "{w, h}" from the viewBox, or empty
        bool sawRect = false;
        bool sawPolygon = false;
        QString notes;  // shapes left out, one line each
        // A number of the file that its field cannot take, with the
        // element, its line and the attribute; the scan stopped there and
        // nothing of the file is to be taken.
        QString refusal;
        bool tooMany = false;    // more shapes than a configuration holds
        bool tooManyVertices = false;  // more corners than an import takes
        // One line per outline of 4 or more corners: its first reflex
        // corner (-1 for none) and how many it has. The import logs them.
        QString cornerLog;
    };

    // Reads every rectangle, polygon and polyline of `text`, in file order,
    // wherever the elements sit on the lines and whatever order their
    // attributes come in. Each number is read for the screen's field it
    // goes to; one it cannot be refuses the file. Shapes that cannot be used
    // otherwise (points that never end, outlines that cross themselves or
    // have no area) are left out with a note.
    static Scan scan(const QString& text);

    // Imports `text` by the dialog's `action` into `document`. `alert` gets
    // the text to show the operator when there is one. `scanned`: the scan
    // of `text` made beforehand (off the main thread).
    static QString importText(const QString& text, const QString& fileName, int action,
                              PlistNode& document, const ImageRemapSelection& selection,
                              QString* alert = nullptr, const Scan* scanned = nullptr);

    // The file text for a configuration's screens; `progress` as
    // ImageRemapCsv::exportText's.
    static QString exportText(const PlistNode& configuration, const ImageRemapCsv::Progress& progress = {});

    // The configuration the live import puts in place of the one it
    // follows: "name" (the file's), "texSize" and "screens"; null when the
    // file makes no screen or is refused. `notes`: the shapes and sizes
    // left out; `refusal`: why the file is refused.
    static PlistNode::Ptr liveConfiguration(const QString& text, const QString& fileName,
                                            QString* notes = nullptr, QString* refusal = nullptr);
};
