// F9: what the sector on screen means. The structure its signature and place name is decoded,
// checked against its own checksums and copies, and every position it names gets a key that
// moves the view there.

#include "editor/Editor.h"
#include "editor/PopupShadow.h"

#include "console/Cp437.h"
#include "host/BufferFile.h"
#include "host/Commands.h"
#include "host/WorkFiles.h"
#include "structure/Describe.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

constexpr int kTop = 4;
constexpr int kLastRow = 33; // the shadow's row below it is still the dump's
constexpr std::size_t kWidth = 70;
constexpr std::string_view kJumpKeys = "123456789abcdefghijklmnopqrstuvwxyz";

std::string fileBytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Reads through the shell, as every disk access goes; the file lives only for this one read.
structure::SectorReader shellReader(EditorState& state) {
    return [&state](std::uint64_t first, std::uint64_t count) {
        deleteFile(kStructureFileName);
        state.runShell(
            readSectorsCommand(deviceName(state), std::to_string(first), std::to_string(count)));
        std::string bytes = fileBytes(kStructureFileName);
        deleteFile(kStructureFileName);
        return bytes;
    };
}

structure::SectorPlace placeOf(const EditorState& state) {
    structure::SectorPlace place;
    const double sector = std::floor(state.byteAddress / 512);
    place.sector = sector >= 0 && sector < 1e18 ? static_cast<std::uint64_t>(sector) : 0;
    place.wholeDrive = state.partition.empty();
    if (state.deviceBytes) place.deviceSectors = *state.deviceBytes / 512;
    if (state.geometry.heads > 0 && state.geometry.sectorsPerTrack > 0)
        place.geometry = {static_cast<int>(state.geometry.heads),
                          static_cast<int>(state.geometry.sectorsPerTrack)};
    return place;
}

// Text from the disk comes in UTF-8; the screen shows code page 437, "?" where it has no glyph.
std::string screenText(const std::string& utf8) {
    static const std::map<char32_t, char> glyphs = [] {
        std::map<char32_t, char> table;
        for (int glyph = 255; glyph >= 32; --glyph)
            table[cp437Character(static_cast<std::uint8_t>(glyph))] = static_cast<char>(glyph);
        return table;
    }();
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        const auto found = glyphs.find(c);
        out += found != glyphs.end() ? found->second : '?';
        i += length;
    }
    return out;
}

std::string popupRow(std::string text) {
    text = "   " + text;
    text.resize(kWidth, ' ');
    return text;
}

struct PopupLines {
    std::vector<std::string> rows;
    std::map<char, std::uint64_t> jumps; // key -> sector
};

PopupLines layout(const structure::Description& description) {
    PopupLines popup;
    popup.rows.push_back(popupRow(""));
    popup.rows.push_back(popupRow(screenText(description.title)));
    popup.rows.push_back(popupRow(""));
    const std::size_t room = static_cast<std::size_t>(kLastRow - kTop + 1) - 6;
    // When the lines do not fit, the last row says so.
    const bool cut = description.lines.size() > room;
    std::size_t shown = 0;
    for (const structure::Line& line : description.lines) {
        if (shown == room - cut) break;
        std::string marker = "    ";
        if (line.jump && popup.jumps.size() < kJumpKeys.size()) {
            const char key = kJumpKeys[popup.jumps.size()];
            popup.jumps[key] = *line.jump;
            marker = std::string("[") + key + "] ";
        }
        popup.rows.push_back(popupRow(marker + screenText(line.text)));
        ++shown;
    }
    if (cut) popup.rows.push_back(popupRow("    ..."));
    popup.rows.push_back(popupRow(""));
    popup.rows.push_back(popupRow(popup.jumps.empty()
                                      ? "Een toets sluit dit venster."
                                      : "[toets] ga naar die sector; een andere toets sluit."));
    popup.rows.push_back(popupRow(""));
    return popup;
}

} // namespace

void showStructurePopup(EditorState& state) {
    Console& console = state.console;
    std::string sector;
    {
        const BufferFile buffer(kBufferFileName);
        for (long position = 1; position <= 512; ++position)
            sector += static_cast<char>(buffer.readByte(position));
    }
    const PopupLines popup =
        layout(structure::describeSector(sector, placeOf(state), shellReader(state)));

    const int bottom = kTop + static_cast<int>(popup.rows.size()) - 1;
    console.setColor(Cga::Black, Cga::Green);
    for (int row = kTop; row <= bottom; ++row) {
        console.locate(row, 16);
        console.printLine(popup.rows[static_cast<std::size_t>(row - kTop)]);
    }
    drawPopupShadow(state, kTop, bottom);

    // The pressed key stays out of `key`, so no later check of the pass acts on it.
    const KeyPress pressed = console.waitKey();
    if (pressed.isCharacter()) {
        const auto jump = popup.jumps.find(static_cast<char>(pressed.code));
        if (jump != popup.jumps.end()) state.byteAddress = static_cast<double>(jump->second) * 512;
    }
    clearPopupMargin(console, kTop, bottom);
}
