// F9: what the sector on screen means. The structure its signature and place name is decoded,
// checked against its own checksums and copies, and every position it names gets a key that
// moves the view there.

#include "editor/Editor.h"
#include "editor/NumberText.h"
#include "editor/PopupShadow.h"
#include "editor/ScreenLayout.h"

#include "console/Cp437.h"
#include "host/BufferFile.h"
#include "structure/Describe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace editor {

namespace Cga = console::Cga;
namespace ScanCode = console::ScanCode;
using console::Console;
using console::cp437Character;
using console::KeyPress;
using host::BufferFile;

namespace {

constexpr int kTop = layout::kStructureTop;
constexpr int kLastRow = layout::kStructureLastRow;
constexpr std::size_t kWidth = 70;
constexpr std::string_view kJumpKeys = "123456789abcdefghijklmnopqrstuvwxyz";

// Reads `device`: the sectors it gave, up to the first it could not, and that one, which also
// goes into `failed` when that is given.
structure::SectorReader deviceReader(EditorState& state, const std::string& device,
                                     std::vector<host::SectorFailure>* failed = nullptr) {
    return [&state, device, failed](std::uint64_t first, std::uint64_t count) {
        host::ReadResult result = state.disks.open(device)->pread(host::SectorNumber::of(first),
                                                                  count, host::ReadFor::Structure);
        std::optional<std::uint64_t> unread;
        if (!result.failed.empty()) {
            unread = result.failed.front().sector;
            if (failed) failed->push_back(result.failed.front());
        }
        return structure::SectorsRead(std::move(result.bytes), unread);
    };
}

structure::SectorPlace placeOf(EditorState& state) {
    structure::SectorPlace place;
    const double sector = std::floor(state.byteAddress / 512);
    place.sector = sector >= 0 && sector < 1e18 ? static_cast<std::uint64_t>(sector) : 0;
    place.wholeDrive = state.partition.empty();
    if (state.deviceBytes) place.deviceSectors = *state.deviceBytes / 512;
    if (state.geometry.heads > 0 && state.geometry.sectorsPerTrack > 0)
        place.geometry = {static_cast<int>(state.geometry.heads),
                          static_cast<int>(state.geometry.sectorsPerTrack)};
    // A partition's device numbers its sectors from the partition's start; the drive's table
    // says where that is.
    if (!place.wholeDrive)
        structure::locatePartition(
            place, deviceReader(state, state.driveType + state.driveLetter)(0, 1).bytes,
            std::stoi(state.partition));
    return place;
}

// What the sector on screen means, and which further sectors it needed that could not be read;
// for a sector on screen that could not be read itself, only that.
structure::Description describe(EditorState& state) {
    const std::string device = deviceName(state);
    structure::Description description;
    std::vector<host::SectorFailure> failed;
    if (state.screenUnreadable) {
        description.title = "Sector " + decimalText(state.sectorNumber) + " van " + device +
                            " kon niet gelezen worden: niets te beschrijven";
    } else {
        std::string sector;
        const BufferFile buffer;
        for (long position = 1; position <= 512; ++position)
            sector += static_cast<char>(buffer.readByte(position));
        description =
            structure::describeSector(sector, placeOf(state), deviceReader(state, device, &failed));
    }
    std::set<std::uint64_t> told;
    for (const host::SectorFailure& failure : failed) {
        if (!told.insert(failure.sector).second) continue;
        structure::Line line;
        line.text = "Sector " + std::to_string(failure.sector) + " kon niet gelezen worden: " +
                    (failure.error == EIO      ? "leesfout (EIO)"
                     : failure.error == ENOENT ? "de schijf is er niet (meer)"
                                               : "fout " + std::to_string(failure.error));
        line.jump = failure.sector;
        line.damaged = true;
        description.lines.push_back(line);
    }
    return description;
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

struct Jump {
    std::uint64_t sector;
    bool onDrive; // a sector of the whole drive, not of the partition on screen
};

struct PopupLines {
    std::vector<std::string> rows;
    std::set<std::size_t> damagedRows; // a failed check, which stands out as a warning does
    std::map<char, Jump> jumps;
};

// The rows for the description's lines; one row fewer when they do not all fit, for the row
// that says which are shown.
constexpr std::size_t kRoom = static_cast<std::size_t>(kLastRow - kTop + 1) - 6;

std::size_t pageLength(const structure::Description& description) {
    return description.lines.size() > kRoom ? kRoom - 1 : description.lines.size();
}

// The popup with the lines from `first` on: the keys go to the jumps among them.
PopupLines popupLines(const structure::Description& description, std::size_t first) {
    PopupLines popup;
    popup.rows.push_back(popupRow(""));
    popup.rows.push_back(popupRow(screenText(description.title)));
    if (!description.lines.empty()) popup.rows.push_back(popupRow(""));
    const std::size_t shown = pageLength(description);
    for (std::size_t i = first; i < first + shown; ++i) {
        const structure::Line& line = description.lines[i];
        std::string marker = "    ";
        if (line.jump && popup.jumps.size() < kJumpKeys.size()) {
            const char key = kJumpKeys[popup.jumps.size()];
            popup.jumps[key] = {*line.jump, line.onDrive};
            marker = std::string("[") + key + "] ";
        }
        if (line.damaged) popup.damagedRows.insert(popup.rows.size());
        popup.rows.push_back(popupRow(marker + screenText(line.text)));
    }
    if (shown < description.lines.size())
        popup.rows.push_back(popupRow(
            "    regels " + std::to_string(first + 1) + " tm " + std::to_string(first + shown) +
            " van " + std::to_string(description.lines.size()) + ", PageUp/PageDown bladert"));
    popup.rows.push_back(popupRow(""));
    popup.rows.push_back(popupRow(popup.jumps.empty()
                                      ? "Een toets sluit dit venster."
                                      : "[toets] ga naar die sector; een andere toets sluit."));
    popup.rows.push_back(popupRow(""));
    return popup;
}

// Where PageUp or PageDown takes a popup whose lines do not all fit; none for any other key, or
// when they fit.
std::optional<std::size_t> scrolledTo(const structure::Description& description, std::size_t first,
                                      KeyPress pressed) {
    const std::size_t page = pageLength(description);
    if (page == description.lines.size() || !pressed.isExtended()) return std::nullopt;
    if (pressed.code == ScanCode::PageDown)
        return std::min(first + page, description.lines.size() - page);
    if (pressed.code == ScanCode::PageUp) return first - std::min(first, page);
    return std::nullopt;
}

// The view on the jump's sector; for a sector of the drive, on the whole drive, as the drive
// keys select it (and nowhere when the drive cannot be opened).
void goTo(EditorState& state, Jump jump) {
    if (jump.onDrive && !state.partition.empty()) {
        rememberSelection(state);
        state.partition = "";
        commitDeviceChange(state);
        if (!state.partition.empty()) return;
    }
    state.byteAddress = static_cast<double>(jump.sector) * 512;
}

} // namespace

void showStructurePopup(EditorState& state) {
    Console& console = state.console;
    const structure::Description description = describe(state);

    std::size_t first = 0;
    for (;;) {
        const PopupLines popup = popupLines(description, first);
        const int bottom = kTop + static_cast<int>(popup.rows.size()) - 1;
        for (int row = kTop; row <= bottom; ++row) {
            const auto at = static_cast<std::size_t>(row - kTop);
            if (popup.damagedRows.count(at))
                console.setColor(Cga::Yellow, Cga::Red);
            else
                console.setColor(Cga::Black, Cga::Green);
            console.locate(row, layout::kPopupColumn);
            console.printLine(popup.rows[at]);
        }
        drawPopupShadow(state, kTop, bottom);

        const KeyPress pressed = console.waitKey();
        if (const auto scrolled = scrolledTo(description, first, pressed)) {
            first = *scrolled;
            continue;
        }
        if (pressed.isCharacter()) {
            const auto jump = popup.jumps.find(static_cast<char>(pressed.code));
            if (jump != popup.jumps.end()) goTo(state, jump->second);
        }
        clearPopupMargin(console, kTop, bottom);
        return;
    }
}

} // namespace editor
