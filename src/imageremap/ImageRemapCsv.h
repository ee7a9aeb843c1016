#pragma once

#include "platform/PlistNode.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the import and export dialog was opened with: the selected document
// item (a configuration or a screen, or null), its kind (0 nothing, 1
// configuration, 2 screen) and, for a configuration, its position in the
// document (-1 with nothing selected).
struct ImageRemapSelection {
    PlistNode::Ptr item;
    int type = 0;
    int index = -1;
};

// The comma-separated forms of image-remap screens and controls. A file is
// parsed whole before anything is placed, so a file that fails leaves the
// document as it was. Every result is a status text: "Success!" or what
// went wrong. Main thread only (it changes the open document).
class ImageRemapCsv {
public:
    // Import actions, as numbered by the dialog's buttons.
    enum Action {
        ScreensAppend = 0,
        ScreensReplace = 1,
        ScreensAddConfig = 2,
        ControlsAppend = 3,
        ControlsReplace = 4,
        ControlsAllScreensAppend = 5,
        ControlsAllScreensReplace = 6,
    };

    // A file's rows read into new items, not yet placed anywhere: `failed`
    // with the reason in `notes`, or the items.
    struct Parsed {
        QString notes;
        PlistNode::Ptr items = PlistNode::array();
        bool failed = false;
    };
    // Reads `text` as `action` on `selection` will take it. Touches no
    // document, so it may run on any thread while the document waits.
    static Parsed parseText(const QString& text, int action, const ImageRemapSelection& selection);

    // Reads `text` (a file's contents; `fileName` names a new configuration)
    // and places its screens or controls in `document` by `action`; with
    // `parsed`, the rows parseText already read from that text.
    static QString importText(const QString& text, const QString& fileName, int action,
                              PlistNode& document, const ImageRemapSelection& selection,
                              const Parsed* parsed = nullptr);

    // The file text for the screens of a configuration (type 0) or the
    // controls of a screen (type 1); empty for another type. `progress`
    // hears the share made and answers whether to go on; once it answers
    // false the text is empty. Any thread, on an item no other thread
    // changes meanwhile.
    using Progress = std::function<bool(double fraction)>;
    static QString exportText(const PlistNode& item, int type, const Progress& progress = {});
    // The name the save panel proposes for that export.
    static QString proposedName(const PlistNode& item, int type, const QString& extension);

    // A number as the forms write it: a whole one as an integer, as files
    // have always held them; one with a fraction in as few decimals as give
    // it back ("100.5"). C notation, never an exponent.
    static QString numberText(double value);
    // A stored rectangle, point or vertex text reduced to its numbers and
    // commas ("{{-10, 0}, {5, 5}}" -> "-10,0,5,5").
    static QString filtered(const QString& text);
    // The numbers of a stored rectangle, point or vertex text, in order
    // (read whole, exponents too), each within the 32-bit integers the
    // forms write; none when a piece of it is no number ("1.2.3").
    static std::optional<QList<double>> storedNumbers(const QString& text);
    // A new configuration of `screens`, as imports add them.
    static PlistNode::Ptr newConfiguration(const PlistNode& document, const QString& fileName,
                                           const QString& texSize, const PlistNode::Ptr& screens);
    // Places a new configuration after the selected one, or last.
    static void insertConfiguration(PlistNode& document, const ImageRemapSelection& selection,
                                    const PlistNode::Ptr& configuration);
};
