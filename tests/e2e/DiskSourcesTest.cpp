// qdm DISK... for VM images and EnCase images, served by the real qemu-nbd, nbdfuse and
// ewfmount.

#include "tests/e2e/DiskSources.h"
#include "tests/e2e/DiskSteps.h"
#include "tests/harness/DiskImage.h"
#include "tests/support/CaseName.h"

#include "disks/ToolRun.h"

#include <fstream>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// One container format, under the name each program has for it: qemu-img calls a VHD "vpc".
struct FormatCase {
    const char* name;
    const char* format; // qemu-img's name
    const char* kind;   // as the start line says it
};

const std::vector<FormatCase> kFormats = {
    {"Qcow2", "qcow2", "qcow2-image"}, {"Vmdk", "vmdk", "VMDK-image"},
    {"Vhdx", "vhdx", "VHDX-image"},    {"Vdi", "vdi", "VDI-image"},
    {"Vhd", "vpc", "VHD-image"},
};

class VmImageTest : public DiskSourcesTest, public testing::WithParamInterface<FormatCase> {};

// The drive is the guest's disk, not the container: its first sector is the guest's, and the
// edit lands in the guest's disk with the image still sound.
TEST_P(VmImageTest, IsTheGuestsDiskAndAnEditLandsInsideIt) {
    // Returns from the test when a tool is missing, before any image is made.
    SKIP_WITHOUT("qemu-img", "qemu-nbd", "nbdfuse", "fusermount3");
    const FormatCase& test = GetParam();
    // The name ends in .img for every format, so the kind in the start line cannot come from the
    // extension.
    const std::string name = std::string("guest-") + test.name + ".img";
    const fs::path image = guestImage(test.format, name);
    QdmRun& run = open({image.string()});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    // 2 MiB is the guest's size, 4096 sectors of 512 bytes, whatever the container file measures.
    EXPECT_NE(run.output().find("hda = " + image.string() + ", 2 MiB, " + test.kind),
              std::string::npos)
        << run.output();
    // The comparison below opens the image itself, so qdm and its helpers must have ended first.
    end(run, name);
    // Compares the disks inside the files and not the files' own bytes. The raw side is the guest
    // with 0x41 in place of its first byte, 0x00, so an edit that went missing or changed more
    // than that byte is found.
    const std::string compared =
        disks::runTool({"qemu-img", "compare", "-f", "raw", "-F", test.format,
                        editedGuest().string(), image.string()});
    EXPECT_NE(compared.find("Images are identical"), std::string::npos) << compared;
    if (std::string(test.format) != "vpc") { // qemu-img checks no VHD
        EXPECT_NO_THROW(disks::runTool({"qemu-img", "check", "-q", image.string()}));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, VmImageTest, testing::ValuesIn(kFormats), CaseName());

// The journal and undo work on a VM image as on any disk: u takes the edit back inside the
// guest's disk.
TEST_F(DiskSourcesTest, AnEditOfAQcow2IsTakenBackWithUndo) {
    SKIP_WITHOUT("qemu-img", "qemu-nbd", "nbdfuse", "fusermount3");
    const fs::path image = guestImage("qcow2", "undone.img");
    QdmRun& run = open({image.string()});
    editAndWrite(run, "hda", patternSector(0));
    // The edit must be on screen before u is pressed, so that there is a write to take back.
    ASSERT_TRUE(run.waitForScreen(showing("hda", "0000000000  41")));
    run.x().tap("u");
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 11, "  Schrijfactie ongedaan maken", 35);
    }));
    confirmWithShiftJA(run);
    // This message is the same as after the edit. The pattern's first row, checked next, is what
    // shows that the old bytes are back.
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    EXPECT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(0)))));
    end(run, "undone.img");
    // guest.raw was never edited, so being identical to it means the undo restored the whole guest
    // disk.
    const std::string compared =
        disks::runTool({"qemu-img", "compare", "-f", "raw", "-F", "qcow2",
                        (testDir() / "guest.raw").string(), image.string()});
    EXPECT_NE(compared.find("Images are identical"), std::string::npos) << compared;
}

TEST_F(DiskSourcesTest, AQcow2WithABackingFileTakesTheEditInItsTopLayerAlone) {
    SKIP_WITHOUT("qemu-img", "qemu-io", "qemu-nbd", "nbdfuse", "fusermount3");
    const fs::path base = guestImage("qcow2", "base.qcow2");
    const fs::path top = testDir() / "top-layer.img";
    // The new image holds no data of its own yet: reads fall through to the base until a write
    // lands in the top layer.
    disks::runTool({"qemu-img", "create", "-q", "-f", "qcow2", "-b", base.string(), "-F", "qcow2",
                    top.string()});
    // Taken after the top layer was made and before qdm starts, so a later difference comes from
    // the run.
    const std::string baseBefore = fileText(base);
    QdmRun& run = open({top.string()});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    EXPECT_NE(run.output().find("hda: schrijven komt alleen in " + top.string() + ", niet in " +
                                base.string()),
              std::string::npos)
        << run.output();
    end(run, "top-layer.img");
    EXPECT_TRUE(fileText(base) == baseBefore) << "the backing file changed";
    // qemu-io fails when the bytes read differ from the -P pattern. Byte 0 must be the edit's
    // 0x41, and byte 1 the 0x01 that the base's pattern has there, so the write must not have lost
    // the rest of the sector.
    EXPECT_NO_THROW(disks::runTool({"qemu-io", "-f", "qcow2", "-c", "read -P 0x41 0 1", "-c",
                                    "read -P 0x01 1 1", top.string()}))
        << "the top layer does not hold the edit over the base's bytes";
    EXPECT_NO_THROW(disks::runTool({"qemu-img", "check", "-q", top.string()}));
}

TEST_F(DiskSourcesTest, AnE01IsReadOnlyAndAWriteChangesNothing) {
    SKIP_WITHOUT("ewfacquire", "ewfmount", "fusermount3");
    const fs::path raw = makeImage("evidence.raw", kGuestSectors);
    const fs::path target = testDir() / "evidence";
    // The target is given without an extension; ewfacquire adds .E01 itself, which gives the path
    // used below.
    disks::runTool({"ewfacquire", "-u", "-q", "-t", target.string(), "-f", "encase6", "-c", "none",
                    raw.string()});
    const fs::path image = testDir() / "evidence.E01";
    // The container's own bytes, as here even a change that leaves the disk inside the same would
    // be wrong.
    const std::string before = fileText(image);
    QdmRun& run = open({image.string()});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Niet geschreven: hda is alleen-lezen (read-only)", 2);
    }));
    // After the refusal the sector must be shown with its old first byte again.
    EXPECT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(0)))));
    const std::string output = run.output();
    EXPECT_NE(output.find("hda = " + image.string() + ", 2 MiB, E01-image, alleen lezen"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("hda: een E01-image wordt alleen gelezen, nooit geschreven"),
              std::string::npos)
        << output;
    // ewfmount offers the image's content as a file named ewf1, so that is the name a leftover
    // loop device would have as its backing file, not evidence.E01.
    end(run, "ewf1");
    EXPECT_TRUE(fileText(image) == before) << "the E01 changed";
}

} // namespace
} // namespace e2e
