// F10 with the real keyboard over loop devices: patterns found where they were put, searching
// on, nothing found, bad patterns, and Esc stopping a long search with no process left.

#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace e2e {
namespace {

void plant(const std::filesystem::path& image, std::uint64_t at, const std::string& bytes) {
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The notice row begins with `text`, and the position bar shows `sector` in decimal.
ScreenCheck says(const std::string& text, std::uint64_t sector) {
    char field[24];
    std::snprintf(field, sizeof field, "%09llu", static_cast<unsigned long long>(sector));
    return [=](const ScreenImage& screen) {
        if (auto notice = showsText(screen, 35, text); !notice) return notice;
        return showsText(screen, 2, field, 46);
    };
}

std::string found(std::uint64_t at) {
    return " Gevonden op byte " + std::to_string(at) + " ";
}

// The search's reads among the children of the program's threads, as the kernel lists them,
// each with its command line: the children that are dd itself, run or ended but unreaped. The
// pass after a stop reads the sector on screen again, but through a shell of its own.
std::string searchReadsOf(pid_t pid) {
    std::string children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "children");
        for (std::string child; in >> child;) {
            std::ifstream cmdline("/proc/" + child + "/cmdline");
            std::string line(std::istreambuf_iterator<char>(cmdline), {});
            std::replace(line.begin(), line.end(), '\0', ' ');
            std::string name;
            std::ifstream("/proc/" + child + "/comm") >> name;
            if (name == "dd") children += child + " " + line + "\n";
        }
    }
    return children;
}

class SearchTest : public QdmTest {};

TEST_F(SearchTest, PatternsAreFoundWhereTheyWerePut) {
    const auto image = makeImage("hda.img");
    struct Planted {
        std::string typed;
        std::string bytes;
        std::uint64_t at;
    };
    const Planted planted[] = {
        {"55 AA 55", "\x55\xAA\x55", 5 * 512 + 100},            // inside a sector
        {"\"QDM!\"", "QDM!", 9 * 512 - 2},                      // across a sector boundary
        {"0a 00 0A 00", std::string("\n\0\n\0", 4), 700 * 512}, // a zero and a line feed
        {"FEED", "\xFE\xED", kImageSectors * 512 - 2},          // the device's last bytes
    };
    for (const Planted& p : planted)
        plant(image, p.at, p.bytes);
    QdmRun& run = start({{"hda", image}});
    for (const Planted& p : planted) {
        run.x().tap("Home");
        run.x().tap("F10");
        run.x().type(p.typed + "\r");
        EXPECT_TRUE(run.waitForScreen(says(found(p.at), p.at / 512))) << p.typed;
    }
    // The match is marked in the dump until the next key.
    run.x().tap("Home");
    run.x().tap("F10");
    run.x().type("55AA55\r");
    ASSERT_TRUE(run.waitForScreen(says(found(5 * 512 + 100), 5)));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        const int row = 3 + 100 / 16;
        for (const int k : {4, 5, 6}) {
            if (auto hex = hasColours(screen, row, 32 + 3 * k, 33 + 3 * k, 0, 14); !hex) return hex;
            if (auto glyph = hasColours(screen, row, 81 + k, 81 + k, 0, 14); !glyph) return glyph;
        }
        return hasColours(screen, row, 32 + 3 * 7, 33 + 3 * 7, 15, 0);
    }));
}

TEST_F(SearchTest, EnterWithNoPatternSearchesOnFromTheMatch) {
    const auto image = makeImage("hda.img");
    plant(image, 10 * 512 + 3, "\x12\x34\x56\x78");
    plant(image, 10 * 512 + 300, "\x12\x34\x56\x78");
    QdmRun& run = start({{"hda", image}});
    run.x().tap("F10");
    run.x().type("12345678\r");
    ASSERT_TRUE(run.waitForScreen(says(found(10 * 512 + 3), 10)));
    run.x().tap("F10");
    run.x().type("\r");
    ASSERT_TRUE(run.waitForScreen(says(found(10 * 512 + 300), 10)));
    run.x().tap("F10");
    run.x().type("\r");
    EXPECT_TRUE(run.waitForScreen(says(" Niet gevonden van byte 5421 tot het einde", 10)));
}

TEST_F(SearchTest, BadPatternIsRefusedWithAMessage) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    run.x().tap("Next");
    run.x().tap("F10");
    run.x().type("55 A\r");
    ASSERT_TRUE(run.waitForScreen(says(" Oneven aantal hexadecimale cijfers", 1)));
    EXPECT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return hasColours(screen, 35, 1, 100, 14, 4); }));
    run.x().tap("F10");
    run.x().type("\"\"\r");
    EXPECT_TRUE(run.waitForScreen(says(" Lege tekst", 1)));
}

TEST_F(SearchTest, EscStopsALongSearchWithTheViewWhereItWasAndNoProcessLeft) {
    // 64 GiB of nothing: minutes of reading, were it not stopped.
    const auto image = testDir() / "big.img";
    { std::ofstream(image).put('\0'); }
    std::filesystem::resize_file(image, std::uint64_t{64} << 30);
    QdmRun& run = start({{"hda", image}});
    run.x().tap("Next");
    run.x().tap("Next");
    run.x().tap("F10");
    run.x().type("\"not there\"\r");
    ASSERT_TRUE(run.waitForScreen(says(" Zoeken op hda: ", 2)));
    EXPECT_NE(searchReadsOf(run.pid()), "");
    run.x().tap("Escape");
    ASSERT_TRUE(run.waitForScreen(says(" Zoeken gestopt bij byte ", 2)));
    EXPECT_EQ(searchReadsOf(run.pid()), "");
    EXPECT_TRUE(run.running());
    run.x().tap("Next"); // the view goes on from where it was
    EXPECT_TRUE(run.waitForScreen(says(" F1=Help", 3)));
}

} // namespace
} // namespace e2e
