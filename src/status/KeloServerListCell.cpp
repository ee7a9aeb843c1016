/*
 * Shows a table text with tail truncation, set only where the inherited value carries no line
 * break mode.
 */
#include "status/KeloServerListCell.h"

AttributedString KeloServerListCell::displayedValue() const {
    AttributedString value = HUDTextFieldCell::displayedValue();
    value.modifyAttributes({0, value.length()}, [](TextAttributes& a) {
        if (!a.lineBreakMode) a.lineBreakMode = LineBreakMode::TruncateTail;
    });
    return value;
}
