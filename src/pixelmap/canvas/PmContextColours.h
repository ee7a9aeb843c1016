#pragma once

#include <QColor>

#include <cstdint>

class PixelMapModel;

// The colour each context is drawn in, on the canvas, its tab and its cell;
// kept apart from the editor so that every room below it draws the same
// colours. Main thread only.
class PmContextColours {
public:
    // Colour of the context with that unique id; ids outside 0..1000 take
    // id 0's colour. `tabNum`, when given, gets the context's 1-based
    // position in `contexts`' list, 0 when absent.
    static QColor forContext(int32_t uniqueId, int32_t* tabNum = nullptr, const PixelMapModel* contexts = nullptr);
};
