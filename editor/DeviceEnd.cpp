// Where the device ends, from the size its probe learnt.

#include "editor/Editor.h"
#include "editor/Notice.h"
#include "editor/NumberText.h"

#include <cmath>
#include <string>

namespace editor {

std::optional<double> wholeSectors(const EditorState& state) {
    if (!state.deviceBytes) return std::nullopt;
    return std::floor(static_cast<double>(*state.deviceBytes) / 512);
}

// A read there fails or comes back short, and the dump then shows zeros a real sector could
// hold too: the notice tells the two apart. A notice already standing (a drive that does not
// answer) says more and stays.
void tellWhenPastTheEnd(EditorState& state) {
    const auto sectors = wholeSectors(state);
    if (state.noticeShown || !sectors || !(state.byteAddress >= 0) ||
        state.byteAddress + 512 <= *sectors * 512)
        return;
    std::string text = " Sector " + decimalText(state.sectorNumber) +
                       " ligt voorbij het einde van " + deviceName(state);
    text += *sectors > 0 ? ": de laatste sector is " + decimalText(*sectors - 1) + "."
                         : ", dat kleiner is dan 1 sector.";
    showNotice(state, text, NoticeKind::Warning);
}

} // namespace editor
