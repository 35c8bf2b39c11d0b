// The position bar, the cylinder/head/sector panel and the dump of the sector on screen, after
// the keys that page to it.

#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"

#include "console/TextScreen.h"

#include <string>
#include <vector>

namespace e2e {
namespace {

struct RowText {
    int row;
    int column;
    std::string text;
};

struct ViewCase {
    const char* name;
    std::vector<const char*> keys; // pressed once the first view is up
    std::uint64_t sector;
    std::vector<RowText> texts;
};

const std::vector<ViewCase> kViewCases = {
    {"Start",
     {},
     0,
     {{2, 1,
       " Harddisk: hda   Sector: Hex: 00000000  Dec: 000000000  Adres: Hex: 0000000000  Dec: "
       "000000000000   "},
      {5, 1, " 0    "},
      {8, 1, " 0  "},
      {11, 1, " 1 "},
      // Bytes 7 to 13 show their digits but "." as glyphs; byte 0 is a blank glyph.
      {3, 20,
       "0000000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  "
       " \x01\x02\x03\x04\x05\x06.......\x0E\x0F"},
      {5, 20,
       "0000000020  20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F  "
       " !\"#$%&'()*+,-./"},
      {34, 20, "00000001F0  71 64 6D 20 73 65 63 74 6F 72 20 30 30 30 30 30  qdm sector 00000"}}},
    {"PageDown",
     {"Next"},
     1,
     {{2, 1,
       " Harddisk: hda   Sector: Hex: 00000001  Dec: 000000001  Adres: Hex: 0000000200  Dec: "
       "000000000512   "},
      {5, 1, " 0    "},
      {8, 1, " 0  "},
      {11, 1, " 2 "},
      {3, 20,
       "0000000200  01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10  "
       "\x01\x02\x03\x04\x05\x06.......\x0E\x0F\x10"},
      {34, 20, "00000003F0  71 64 6D 20 73 65 63 74 6F 72 20 30 30 30 30 31  qdm sector 00001"}}},
    // Page Up on sector 0 stays there, so the Page Down after it shows sector 1, which no
    // earlier state of this run showed.
    {"PageUpStopsAtSectorZero",
     {"Prior", "Next"},
     1,
     {{2, 1,
       " Harddisk: hda   Sector: Hex: 00000001  Dec: 000000001  Adres: Hex: 0000000200  Dec: "
       "000000000512   "},
      {34, 20, "00000003F0  71 64 6D 20 73 65 63 74 6F 72 20 30 30 30 30 31  qdm sector 00001"}}},
};

testing::AssertionResult showsSector(const ScreenImage& screen, const ViewCase& view) {
    for (const RowText& line : view.texts)
        if (auto shown = showsText(screen, line.row, line.text, line.column); !shown) return shown;
    return showsCells(screen, dumpCells(patternSector(view.sector), view.sector * 512), {},
                      {3, 34, 20, 100});
}

class SectorViewTest : public QdmTest, public testing::WithParamInterface<ViewCase> {};

TEST_P(SectorViewTest, ShowsTheSectorTheKeysLeadTo) {
    const ViewCase& view = GetParam();
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsSector(screen, kViewCases.front()); }));
    for (const char* key : view.keys)
        run.x().tap(key);
    EXPECT_TRUE(
        run.waitForScreen([&](const ScreenImage& screen) { return showsSector(screen, view); }));
}

INSTANTIATE_TEST_SUITE_P(, SectorViewTest, testing::ValuesIn(kViewCases), CaseName());

} // namespace
} // namespace e2e
