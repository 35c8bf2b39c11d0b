/*
 * Gives the place and size of each value field on the position bar and fits a value's text into
 * it, always filling the field's whole room.
 */
#include "editor/PositionFields.h"

#include "editor/ScreenLayout.h"

#include "editor/NumberText.h"

#include <algorithm>

namespace editor {

FieldLayout layoutOf(PositionField field) {
    switch (field) {
    case PositionField::SectorHex: return {layout::kSectorHexColumn, 8, 10};
    case PositionField::SectorDecimal: return {layout::kSectorDecimalColumn, 9, 11};
    case PositionField::AddressHex: return {layout::kAddressHexColumn, 10, 12};
    case PositionField::AddressDecimal: return {layout::kAddressDecimalColumn, 12, 15};
    }
    return {layout::kSectorHexColumn, 8, 10};
}

std::string fieldText(std::string_view valueText, bool negative, const FieldLayout& layout) {
    const auto shown = static_cast<std::size_t>(negative ? layout.width : layout.room);
    std::string text = zeroPad(valueText, layout.width);
    // zeroPad has cut the text to the width, so a longer value is taken again from the original.
    // With width 8 and room 10, nine digits show whole plus one blank; a negative value's 16
    // digits show their last eight plus two blanks.
    if (valueText.size() > text.size())
        text = valueText.substr(valueText.size() - std::min(valueText.size(), shown));
    text.resize(static_cast<std::size_t>(layout.room), ' ');
    return text;
}

} // namespace editor
