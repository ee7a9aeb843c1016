#pragma once

// The content-editor items a simulated server starts with when asked to:
// model infos, topographies of several shapes, a vignette and two
// projection outputs, as old-style property-list texts.

#include <QByteArray>

#include <vector>

namespace SimContentItems {

struct Item {
    QByteArray kind;  // "modelinfo", "topography", "vignette" or "projection"
    QByteArray ident;
    QByteArray text;
};

std::vector<Item> standardItems();

// What a server with `outputs` displays reports of its outputs: the
// graphics environment (displays 1.. of 1920 x 1080, the display found for
// each output mix) and two DeckLink interfaces, one without modes. Both are
// asked for with the ident " ".
std::vector<Item> outputsItems(int outputs);

}  // namespace SimContentItems
