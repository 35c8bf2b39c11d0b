// Disks of many terabytes, as sparse images on loop devices: every position shown with all its
// digits, the labels of the position bar where they belong, End on the last sector, and a notice
// past it. The sectors the keys lead to carry pattern sectors planted in the image.

#include "tests/harness/DiskImage.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/harness/ShownSector.h"
#include "tests/support/CaseName.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr std::uint64_t k1500GB = 1500000000000;
constexpr std::uint64_t k5TB = 5000000000000;
constexpr std::uint64_t k12TiB = 12ull << 40;

struct LargeCase {
    const char* name;
    std::uint64_t deviceBytes;
    // Keys once the first view is up; "F5=1A" is F5, the text typed and Enter.
    std::vector<std::string> keys;
    std::uint64_t sector;
    bool pastTheEnd = false;
    friend std::ostream& operator<<(std::ostream& out, const LargeCase& c) { return out << c.name; }
};

const std::vector<LargeCase> kLargeCases = {
    {"Tb15End", k1500GB, {"End"}, 2929687499},
    {"Tb15EndThenUp", k1500GB, {"End", "Prior"}, 2929687498},
    {"Tb15PastTheEnd", k1500GB, {"End", "Next"}, 2929687500, true},
    {"Tb15NineDecimalDigits", k1500GB, {"F6=999999999"}, 999999999},
    {"Tb15TenDecimalDigits", k1500GB, {"F6=999999999", "Next"}, 1000000000},
    {"Tb15TwelveDigitAddress", k1500GB, {"F8=999999999999"}, 1953124999},
    {"Tb15ThirteenDigitAddress", k1500GB, {"F8=999999999999", "Next"}, 1953125000},
    {"Tb15TenHexAddressDigits", k1500GB, {"F7=FFFFFFFE00"}, 2147483647},
    {"Tb15ElevenHexAddressDigits", k1500GB, {"F7=FFFFFFFE00", "Next"}, 2147483648},
    {"Tb5End", k5TB, {"End"}, 9765624999},
    {"Tb5EightHexSectorDigits", k5TB, {"F5=FFFFFFFF"}, 4294967295},
    {"Tb5NineHexSectorDigits", k5TB, {"F5=FFFFFFFF", "Next"}, 4294967296},
    {"Tb5NineHexDigitsTyped", k5TB, {"F5=246139CA6"}, 9765624998},
    {"Tb5TypedPastTheEnd", k5TB, {"F6=9765625000"}, 9765625000, true},
    {"TiB12End", k12TiB, {"End"}, 25769803775},
    {"TiB12EndThenUpAndDown", k12TiB, {"End", "Prior", "Prior", "Next"}, 25769803774},
    {"TiB12FourteenDigitAddress", k12TiB, {"F8=13194139532800"}, 25769803775},
    {"TiB12ElevenHexAddressDigits", k12TiB, {"F7=BFFFFFFFC00"}, 25769803774},
    {"TiB12ElevenDecimalDigits", k12TiB, {"F6=25769803773"}, 25769803773},
    {"TiB12PastTheEnd", k12TiB, {"End", "Next"}, 25769803776, true},
};

std::string printed(const char* format, std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
    return text;
}

// The position bar of hda at `sector`: the labels, and each value zero-padded to its field's
// width, longer ones whole.
std::string positionBar(std::uint64_t sector) {
    std::string bar = " Harddisk: hda   Sector: Hex:           Dec:      "
                      "      Adres: Hex:             Dec:                ";
    const auto put = [&](std::size_t column, const std::string& text) {
        bar.replace(column - 1, text.size(), text);
    };
    put(31, printed("%08llX", sector));
    put(46, printed("%09llu", sector));
    put(69, printed("%010llX", sector * 512));
    put(86, printed("%012llu", sector * 512));
    return bar;
}

// A sparse image of that size with the pattern sector planted at each sector a case shows.
std::filesystem::path sparseImage(const std::filesystem::path& path, std::uint64_t bytes) {
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, bytes);
    std::fstream image(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const LargeCase& c : kLargeCases) {
        if (c.deviceBytes != bytes || c.pastTheEnd) continue;
        const SectorBytes sector = patternSector(c.sector);
        image.seekp(static_cast<std::streamoff>(c.sector * 512));
        image.write(reinterpret_cast<const char*>(sector.data()), sector.size());
    }
    if (!image.flush()) throw std::runtime_error("cannot write the image " + path.string());
    return path;
}

ScreenCheck showsWhole(const LargeCase& c) {
    return [&c](const ScreenImage& screen) {
        if (auto bar = showsText(screen, 2, positionBar(c.sector)); !bar) return bar;
        if (auto row3 = showsText(screen, 3, std::string(18, ' ')); !row3) return row3;
        const SectorBytes bytes = c.pastTheEnd ? SectorBytes{} : patternSector(c.sector);
        if (auto dump = showsCells(screen, dumpCells(bytes, c.sector * 512), {}, {3, 34, 19, 100});
            !dump)
            return dump;
        const std::string panel[] = {printed(" %llu", c.sector / 16065),
                                     printed(" %llu", c.sector / 63 % 255),
                                     printed(" %llu", c.sector % 63 + 1)};
        for (int i = 0; i < 3; ++i) {
            std::string value = panel[i];
            value.resize(15, ' ');
            if (auto shown = showsText(screen, 5 + 3 * i, value); !shown) return shown;
        }
        if (!c.pastTheEnd) return showsText(screen, 35, " F1=Help");
        return showsText(screen, 35,
                         " Sector " + std::to_string(c.sector) +
                             " ligt voorbij het einde van hda: de laatste sector is " +
                             std::to_string(c.deviceBytes / 512 - 1) + ".");
    };
}

int fieldColumn(const std::string& fKey) {
    const int columns[] = {31, 46, 69, 86};
    return columns[fKey[1] - '5'];
}

class LargeDiskTest : public QdmTest, public testing::WithParamInterface<LargeCase> {};

TEST_P(LargeDiskTest, ShowsEveryDigitAndTheImagesBytes) {
    const LargeCase& c = GetParam();
    QdmRun& run = start({{"hda", sparseImage(testDir() / "large.img", c.deviceBytes)}});
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 2, positionBar(0)); }));
    for (const std::string& key : c.keys) {
        const auto typed = key.find('=');
        run.x().tap(key.substr(0, typed));
        if (typed == std::string::npos) continue;
        // The key queue holds 15 keys: the prompt first, so that a long entry cannot push the
        // F-key out of it before the program has read it.
        const int column = fieldColumn(key.substr(0, typed));
        ASSERT_TRUE(run.waitForScreen(
            [column](const ScreenImage& screen) { return showsText(screen, 2, "? ", column); }));
        run.x().type(key.substr(typed + 1) + "\r");
    }
    EXPECT_TRUE(run.waitForScreen(showsWhole(c)));
}

INSTANTIATE_TEST_SUITE_P(Disks, LargeDiskTest, testing::ValuesIn(kLargeCases), CaseName());

} // namespace
} // namespace e2e
