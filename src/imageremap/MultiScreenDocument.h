#pragma once

#include "foundation/NumberReader.h"
#include "platform/PlistNode.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// One point of a vertex screen: position on the output and texture point.
struct MultiScreenVertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
    bool operator==(const MultiScreenVertex&) const = default;
};

// Where an item sits in a document, by 0-based positions; -1 where it does
// not apply or the item was not found.
struct MultiScreenLocation {
    int configuration = -1;
    int screen = -1;
    int control = -1;
};

// The image-remap document: configurations hold screens, screens hold
// controls, a few global values sit at the top. The document is a PlistNode
// tree shared in place by the editor, its dialogs and the engine; these
// helpers know its keys, text forms, defaults and identifiers.
class MultiScreenDocument {
public:
    // The largest texture or output size per dimension.
    static constexpr int kMaxTextureSize = 16384;
    // Where a screen's corner or a centre may lie: half the largest texture
    // beyond its edges either way, as the outputs' maps reach. Farther out
    // it shows nothing and is a typo, not a place.
    static constexpr int kLeastPlace = -kMaxTextureSize / 2;
    static constexpr int kMostPlace = kMaxTextureSize * 3 / 2;
    // DMX addresses and strides are byte offsets into one universe's bytes;
    // anything beyond this is not a control but damage.
    static constexpr int kMaxAddress = 1 << 20;
    // Rectangles, sizes and points are written as 32-bit integers.
    static constexpr double kMaxInt = 2147483647.0;
    // A screen's depth is stored as a 32-bit real: past this it would
    // become infinite.
    static constexpr double kMaxDepth = 3.4e38;
    // What one configuration or screen may hold, and the longest name: a
    // file of a million rows would otherwise freeze the window and hold
    // gigabytes, in the document and in every undo step.
    static constexpr int kMaxItems = 10000;
    static constexpr int kMaxNameLength = 256;
    // The vertices one import may bring: each is a node of the document and
    // of every undo step, read by the preview on each change, so that past
    // this the window stops answering for seconds. Also what the engine
    // draws of one configuration at most.
    static constexpr int kMaxImportVertices = 250000;
    // The universes a document lists are DMX universes; a control's index
    // into that list is -1 (none) up to the last one it can hold.
    static constexpr int kMaxUniverse = 63999;

    // What each kind of number of a document may be, whether typed into the
    // editor's fields or read from an imported file: one table, so that a
    // value a field refuses is not taken from a file instead.
    enum class Range {
        Place,          // a rectangle's left or top, a centre, a vertex's x, y, u, v
        Extent,         // a rectangle's width or height
        Depth,          // a screen's or a vertex's z
        Size,           // a configuration's texture or output width or height
        Address,        // a control's DMX address, counted from 1 as shown
        Stride,         // a control's layer stride
        Universe,       // a universe of the document's list
        UniverseIndex,  // a control's place in that list
        Value,          // a scale, offset or gain
        Limit,          // a control's minimum or maximum
        JoinMode,       // a screen's "tmode": 0 a strip, 1 a fan
    };
    static NumberReader reader(Range range);
    // A number of an imported file (C notation) read for `range`. A width
    // or height may also be 0: the forms write it for a rectangle a screen
    // does not have (a vertex screen's, or a texture rectangle that is the
    // active one).
    static NumberReading readImported(Range range, QStringView text);

    // "configurations" [], "universes" ["0"], the three gains 1.0.
    static PlistNode::Ptr newDocument();
    // Sets "UID" of every configuration, screen and control from its
    // position; true when any changed.
    static bool assignUIDs(PlistNode& document);
    // A gain ("scale3D", "texGain", "posnGain") stored as a number or text;
    // missing or 0 reads as 1.
    static double gain(const PlistNode& document, const QString& key);

    // "{x,y}", "{x,y,z}" or "{x,y,z,u,v}"; anything else (other counts,
    // trailing text, numbers that are not finite) is no vertex.
    static std::optional<MultiScreenVertex> vertexFromString(const QString& text);
    // The shortest of the three forms that keeps the vertex.
    static QString stringFromVertex(const MultiScreenVertex& vertex);
    // Row `row` of a screen's "vertices"; none when absent or not a vertex.
    static std::optional<MultiScreenVertex> vertexAt(const PlistNode& screen, int row);

    // The platform's text forms: {w, h}, {x, y}, {{x, y}, {w, h}}. Readers
    // take the numbers in order, as the platform does: missing ones are 0,
    // and a value that is not text reads as all zeros.
    static QSizeF sizeFromNode(const PlistNode::Ptr& node);
    static QPointF pointFromNode(const PlistNode::Ptr& node);
    static QRectF rectFromNode(const PlistNode::Ptr& node);
    static QString stringFromSize(const QSizeF& size);
    static QString stringFromPoint(const QPointF& point);
    static QString stringFromRect(const QRectF& rect);

    // Finds a configuration, screen or control of the document by identity.
    static MultiScreenLocation locate(const PlistNode& document, const PlistNode* item);
    // "%d,%d" of the 1-based configuration and screen numbers (0: the container).
    static QString itemKey(int configuration, int screen);

    // The whole document as an XML property list compressed twice; none
    // (with `error`) when it cannot be serialised. `unpacked` gets the
    // length of the XML, what a server reads once it has unpacked it.
    static std::optional<QByteArray> kitchenSink(const PlistNode& document,
                                                 QString* error = nullptr,
                                                 qsizetype* unpacked = nullptr);
    // The same from a document's plain values (PlistNode::toVariant), which
    // unlike the document may be written on any thread.
    static std::optional<QByteArray> kitchenSink(const QVariant& document, QString* error = nullptr,
                                                 qsizetype* unpacked = nullptr);
    // The document back from that form; null with `error` when either
    // compression is damaged, claims more than `maxSize` or the property list
    // is not a dictionary.
    static PlistNode::Ptr readKitchenSink(const QByteArray& data, QString* error = nullptr,
                                          quint32 maxSize = 64u << 20);

    // Checks the types and ranges of every key the engine and the editor
    // read; false with the first fault in `error`. A document that fails is
    // not taken from a server or a file.
    static bool validate(const PlistNode& document, QString* error = nullptr);

    // Where the open and save panels start: beside the document at
    // `documentPath`, else in Documents, else in the home folder.
    static QString panelFolder(const QString& documentPath);

    // Lets go of a tree on a worker thread once the main thread's events of
    // the moment ran (views let go of a replaced document when they show the
    // new one), and hands the freed pages back: a document of millions of
    // nodes takes seconds to free. A tree others still hold is freed by the
    // last holder, as ever. Main thread only.
    static void dropInBackground(PlistNode::Ptr tree);
    // A copy of a tree's containers that shares its scalar nodes: a scalar
    // is never changed in place, only replaced, so a snapshot taken this way
    // keeps its values while the document is edited, for a fraction of a
    // deep copy's time and memory. Its containers are its own, so it may be
    // read or let go on another thread; the shared scalars are only read.
    static PlistNode::Ptr snapshot(const PlistNode::Ptr& tree);
};

// Parses a text as a property list of any form; null (with the parser's
// reason printed) on failure.
PlistNode::Ptr getPropertyListFromString(const QString& text);

QSizeF preventLargeTexSizeCrash(const QSizeF& size);
QSizeF limitSizeToValue(const QSizeF& size, int limit);
bool checkForSizeBeyondLimit(const QSizeF& size, int limit);
