// The fixed texts of the screen and the window itself, as the first view after start-up shows
// them.

#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"

#include <string>
#include <vector>

namespace e2e {
namespace {

// Holds the first view against two tables, one of texts and one of colours, with a single screen
// check that stops at the first entry that does not match. The window's size is tested apart from
// that, by asking the X server and not by reading pixels. Rows and columns count from 1, and 100
// columns by 37 rows fill the window but for a strip at the bottom.
struct RowText {
    int row;
    int column;
    std::string text;
};

// Both ends belong to the range: 1 to 4 on row 7 covers the four characters of "Kop:".
struct ColourRange {
    int row;
    int first;
    int last;
    int foreground;
    int background;
};

const std::string kBlank19(19, ' ');

// The literals of row 35 break off after each \xB3 because a hex escape takes in every hex digit
// that follows: written in one piece, "\xB3" and "F5" would become the single escape \xB3F5.
const std::vector<RowText> kFrameTexts = {
    {1, 1,
     " Quintaro Disk Manager 1.2 voor Linux                                    (c) Quintaro "
     "Software 2026 "},
    {2, 1,
     " Harddisk: hda   Sector: Hex: 00000000  Dec: 000000000  Adres: Hex: 0000000000  Dec: "
     "000000000000   "},
    {3, 1, kBlank19},
    {4, 1, "Cylinder:          "},
    {5, 1, " 0                 "},
    {6, 1, kBlank19},
    {7, 1, "Kop:               "},
    {8, 1, " 0                 "},
    {9, 1, kBlank19},
    {10, 1, "Sector:            "},
    {11, 1, " 1                 "},
    {12, 1, kBlank19},
    {34, 1, kBlank19},
    {35, 1,
     " F1=Help\xB3"
     "F5 tm F8=Sector/Adres invoeren\xB3"
     "e=Editen\xB3"
     "F2=Terugschrijven naar disk\xB3"
     "h/s=hda/sda of a/b/c/d "},
    {36, 1,
     " Een SCSI-drive is te kiezen met s en een IDE met h. Een andere drive kiezen met a, b, c, "
     "d. Ook    "},
    {37, 1,
     " een partitie kiezen kan, met 1 tm 9. Weer de hele drive met 0. e is editen en met Tab "
     "switchen.    "},
};

const std::vector<ColourRange> kFrameColours = {
    {1, 1, 100, 10, 5}, {2, 1, 100, 0, 7},   {4, 1, 9, 15, 0},    {5, 1, 2, 15, 0},
    {7, 1, 4, 15, 0},   {8, 1, 2, 15, 0},    {10, 1, 7, 15, 0},   {11, 1, 2, 15, 0},
    {35, 1, 100, 0, 7}, {36, 1, 100, 15, 0}, {37, 1, 100, 15, 0},
};

testing::AssertionResult showsFrame(const ScreenImage& screen) {
    for (const RowText& line : kFrameTexts)
        if (auto shown = showsText(screen, line.row, line.text, line.column); !shown) return shown;
    for (const ColourRange& range : kFrameColours)
        if (auto coloured = hasColours(screen, range.row, range.first, range.last, range.foreground,
                                       range.background);
            !coloured)
            return coloured;
    // Row 37 ends at pixel row 37 * 16 - 1 = 591, so 592 to 599 lie below the text and must have
    // palette colour 0.
    return pixelRowsAre(screen, 592, 599, paletteRgb(0));
}

class FrameTest : public QdmTest {};

TEST_F(FrameTest, FixedTextsFieldsAndColoursOfTheFirstView) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    EXPECT_TRUE(run.waitForScreen(showsFrame));
}

TEST_F(FrameTest, WindowIs800By600AndNotResizable) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    const WindowSize size = run.x().size(run.window());
    EXPECT_EQ(size.width, 800);
    EXPECT_EQ(size.height, 600);
    const SizeHints hints = run.x().sizeHints(run.window());
    // A minimum equal to the maximum is how an X client asks for a fixed size. The flags come
    // first, since the sizes mean nothing when their flag is not set.
    ASSERT_TRUE(hints.hasMinimum);
    ASSERT_TRUE(hints.hasMaximum);
    EXPECT_EQ(hints.minimum.width, 800);
    EXPECT_EQ(hints.minimum.height, 600);
    EXPECT_EQ(hints.maximum.width, 800);
    EXPECT_EQ(hints.maximum.height, 600);
}

} // namespace
} // namespace e2e
