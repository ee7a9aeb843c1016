#pragma once

#include "hud/cells/HUDTextFieldCell.h"
#include "platform/AttributedString.h"

#include <QString>

#include <memory>

// A text of the server-list panel's table: cut at its end with an ellipsis
// where its column is too narrow for it (a sixty-character name), so that
// a cut text reads as one; the table shows the whole of it as a tooltip.
// Main thread only.
class KeloServerListCell : public HUDTextFieldCell {
public:
    explicit KeloServerListCell(const QString& text = {}) : HUDTextFieldCell(text) {}

    std::unique_ptr<TextFieldCell> clone() const override {
        return std::make_unique<KeloServerListCell>(*this);
    }

protected:
    AttributedString displayedValue() const override;
};
