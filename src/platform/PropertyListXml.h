#pragma once

#include "platform/PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// The XML property-list form, in our own code: going through libplist's node
// tree cost as much again as its parse, and its parser needed depth and NUL
// checks done beforehand. The output is the layout libplist writes, and dates
// keep to its 32-bit seconds since 2001 (1932-2069) both ways, so that older
// readers take what we write.
class PropertyListXml {
public:
    // Returns an invalid QVariant and fills `error` on any malformed input.
    // `progress` as PropertyList::read takes it.
    static QVariant read(const QByteArray& data, QString* error,
                         const PropertyList::Progress& progress = {});
    // Returns an empty array and fills `error` when `value` has no XML form.
    static QByteArray write(const QVariant& value, QString* error);
    // The same, written into `reuse`'s memory when nobody else holds it; it
    // is left sharing the result, so that the next call finds that memory
    // again once the caller has let the result go.
    static QByteArray write(const QVariant& value, QString* error, QByteArray* reuse);
};
