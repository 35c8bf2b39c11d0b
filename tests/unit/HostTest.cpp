#include "host/BufferFile.h"
#include "host/Commands.h"
#include "host/Shell.h"

#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace host;

namespace {

TEST(BufferFile, MissingFileIsCreatedEmptyAndReadsZero) {
    WorkDirectory work;
    {
        const BufferFile buffer("rsk01.bin");
        // Reading past the end must not make the file grow: after 512 reads its size is still 0.
        for (long position = 1; position <= 512; ++position)
            ASSERT_EQ(buffer.readByte(position), 0);
    }
    EXPECT_TRUE(std::filesystem::exists("rsk01.bin"));
    EXPECT_EQ(std::filesystem::file_size("rsk01.bin"), 0u);
}

TEST(BufferFile, WritingPastTheEndLeavesAZeroGap) {
    WorkDirectory work;
    {
        BufferFile buffer("rsk01.bin");
        buffer.writeByte(5, 0x41);
        EXPECT_EQ(buffer.readByte(5), 0x41);
    }
    EXPECT_EQ(readFile("rsk01.bin"), std::string("\0\0\0\0A", 5));
}

TEST(BufferFile, PositionsAreOneBasedAndThePastEndReadsZero) {
    WorkDirectory work;
    std::string sector(512, '\0');
    sector[0] = '\x11';
    sector[511] = '\x22';
    // 513 bytes in all, so position 513 is real data and 514 is the first past the end.
    writeFile("rsk01.bin", sector + "\x33");
    const BufferFile buffer("rsk01.bin");
    EXPECT_EQ(buffer.readByte(1), 0x11);
    EXPECT_EQ(buffer.readByte(512), 0x22);
    EXPECT_EQ(buffer.readByte(513), 0x33);
    EXPECT_EQ(buffer.readByte(514), 0);
}

TEST(BufferFile, WritesReachTheFileAtOnceWithoutTruncatingIt) {
    WorkDirectory work;
    writeFile("rsk01.bin", "abcdef");
    BufferFile buffer("rsk01.bin");
    buffer.writeByte(2, 'X');
    EXPECT_EQ(readFile("rsk01.bin"), "aXcdef");
}

// Root may write to any file, so the check runs as an unprivileged user in a child process.
TEST(BufferFile, ReadOnlyFileStillReadsAndLosesWrites) {
    WorkDirectory work;
    writeFile("rsk01.bin", "abc");
    ::chmod("rsk01.bin", 0444);
    ::chmod(work.path().c_str(), 0755);
    // The child gives up its group before its user, since it could not change the group
    // afterwards. It exits with 2 if that fails, 1 if a byte reads wrong and 0 if the write was
    // lost as expected. _Exit skips destructors, so the child does not clean up the directory the
    // parent still uses.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
            BufferFile buffer("rsk01.bin");
            buffer.writeByte(1, 'X');
            std::_Exit(buffer.readByte(1) == 'a' && buffer.readByte(3) == 'c' ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile("rsk01.bin"), "abc");
}

TEST(Commands, AreExactlyTheseCommandLines) {
    EXPECT_EQ(probeCommand("hda"), "sfdisk -g /dev/hda > rsk01.chs");
    // Direct reading is tried first with its errors hidden; if it fails, the device's buffers are
    // flushed and dd runs again with its errors visible.
    EXPECT_EQ(readSectorCommand("sdb3", "1000000"),
              "dd if=/dev/sdb3 of=rsk01.bin bs=512 count=1 skip=1000000 iflag=direct 2>/dev/null"
              " || { blockdev --flushbufs /dev/sdb3;"
              " dd if=/dev/sdb3 of=rsk01.bin bs=512 count=1 skip=1000000; }");
    // The same read, but into rsk01.cmp, so the bytes read back do not replace those in rsk01.bin.
    EXPECT_EQ(readBackCommand("hda", "0"),
              "dd if=/dev/hda of=rsk01.cmp bs=512 count=1 skip=0 iflag=direct 2>/dev/null"
              " || { blockdev --flushbufs /dev/hda; dd if=/dev/hda of=rsk01.cmp bs=512 count=1 "
              "skip=0; }");
    // The sector size decides: 512 or no answer writes directly, anything else flushes first and
    // writes without oflag=direct. seek counts blocks in the output, where skip counts them in the
    // input, and nocreat keeps dd from making an ordinary file when the device node is absent.
    EXPECT_EQ(writeSectorCommand("sdb2", "63"),
              "case \"$(blockdev --getss /dev/sdb2)\" in 512|'') dd if=rsk01.bin of=/dev/sdb2 "
              "bs=512 count=1 seek=63 conv=notrunc,nocreat,fsync"
              " oflag=direct;; *) blockdev --flushbufs /dev/sdb2 && dd if=rsk01.bin of=/dev/sdb2 "
              "bs=512 count=1 seek=63 conv=notrunc,nocreat,fsync;; esac");
    EXPECT_EQ(writeSectorCommand("sdc12", "1000"),
              "case \"$(blockdev --getss /dev/sdc12)\" in 512|'') dd if=rsk01.bin of=/dev/sdc12 "
              "bs=512 count=1 seek=1000 conv=notrunc,nocreat,fsync"
              " oflag=direct;; *) blockdev --flushbufs /dev/sdc12 && dd if=rsk01.bin "
              "of=/dev/sdc12 bs=512 count=1 seek=1000 conv=notrunc,nocreat,fsync;; esac");
    EXPECT_EQ(writableQueryCommand("sdc12"),
              "[ -b /dev/sdc12 ] && [ \"$(blockdev --getro /dev/sdc12)\" != 1 ]");
    EXPECT_EQ(deviceQueryCommand("hda"), "[ -b /dev/hda ]");
    EXPECT_EQ(saveCopyCommand(), "cp rsk01.bin rsk01.bak");
    EXPECT_EQ(restoreCopyCommand(), "cp rsk01.bak rsk01.bin");
}

TEST(Commands, QuoteDriveLettersTheShellWouldInterpret) {
    EXPECT_EQ(probeCommand("hd`"), "sfdisk -g '/dev/hd`' > rsk01.chs");
    EXPECT_EQ(writeSectorCommand("sd\\", "0"),
              "case \"$(blockdev --getss '/dev/sd\\')\" in 512|'') dd if=rsk01.bin "
              "of='/dev/sd\\' bs=512 count=1 seek=0 conv=notrunc,nocreat,fsync"
              " oflag=direct;; *) blockdev --flushbufs '/dev/sd\\' && dd if=rsk01.bin "
              "of='/dev/sd\\' bs=512 count=1 seek=0 conv=notrunc,nocreat,fsync;; esac");
    // A quote cannot stand inside single quotes, so the word is closed, an escaped quote is added
    // and the word is opened again.
    EXPECT_EQ(shellWord("it's"), "'it'\\''s'");
    EXPECT_EQ(shellWord("sdb_"), "sdb_");
}

// The commands through the real shell, with stand-ins for the tools that record their
// arguments: every drive letter a key can give must reach the tool as one plain argument.
TEST(Commands, ReachTheToolsAsPlainArgumentsThroughTheShell) {
    WorkDirectory work;
    std::filesystem::create_directory("bin");
    // Prints one argument per line, so a device name split by the shell would show as an extra
    // line.
    writeFile("bin/sfdisk", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> args\n");
    writeFile("bin/dd", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> args\n");
    std::filesystem::permissions("bin/sfdisk", std::filesystem::perms::owner_all);
    std::filesystem::permissions("bin/dd", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string shellPath = (work.path() / "bin").string() + ":" + path;

    std::string expected;
    // In ASCII this range also covers the six signs between Z and a, among them the backslash and
    // the backquote.
    for (char letter = 'A'; letter <= 'd'; ++letter) {
        const std::string device = std::string("hd") + letter;
        const std::string prefix = "PATH='" + shellPath + "' ";
        runShell(prefix + probeCommand(device));
        runShell(prefix + readSectorCommand(device, "0"));
        expected += "-g\n/dev/" + device + "\n";
        expected += "if=/dev/" + device + "\nof=rsk01.bin\nbs=512\ncount=1\nskip=0\niflag=direct\n";
    }
    EXPECT_EQ(readFile("args"), expected);
    EXPECT_FALSE(std::filesystem::exists("rsk01.chs") &&
                 std::filesystem::file_size("rsk01.chs") != 0);
}

// The commands get the program's environment with the C locale over whatever locale it has,
// and the program's signal mask as it was, whatever runShell holds back meanwhile.
TEST(RunShell, GivesTheCLocaleAndTheProgramsMask) {
    WorkDirectory work;
    struct Case {
        const char* allBefore; // the program's LC_ALL, or none
        const char* lang;
    };
    const Case cases[] = {{nullptr, "nl_NL.UTF-8"}, {"de_DE.UTF-8", "C.UTF-8"}, {"C", "C"}};
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.lang);
        if (test.allBefore)
            ::setenv("LC_ALL", test.allBefore, 1);
        else
            ::unsetenv("LC_ALL");
        ::setenv("LANG", test.lang, 1);
        ::setenv("QDM_MARK", "kept", 1);
        // exec: the shell's own mask changes while it waits for a child.
        EXPECT_EQ(runShell("env | grep -E '^(LC_ALL|LANG|QDM_MARK)=' | sort > env.txt; "
                           "exec sed -n 's/^SigBlk:\\t//p' /proc/self/status > mask.txt"),
                  0);
        // QDM_MARK shows that variables outside the locale pass through unchanged.
        EXPECT_EQ(readFile("env.txt"),
                  "LANG=" + std::string(test.lang) + "\nLC_ALL=C\nQDM_MARK=kept\n");
        const std::uint64_t mask = std::stoull(readFile("mask.txt"), nullptr, 16);
        // Signal n is bit n - 1 of the mask, so where SIGUSR2 is 12 the expected value is 800 in
        // hex. The AND keeps signals 1 to 31 and ignores the higher ones.
        EXPECT_EQ(mask & 0x7FFFFFFF, 1u << (SIGUSR2 - 1)) << std::hex << mask;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::unsetenv("QDM_MARK");
    ::unsetenv("LC_ALL");
    ::unsetenv("LANG");
}

TEST(DeleteFile, IgnoresAMissingFile) {
    WorkDirectory work;
    writeFile("rsk01.bin", "x");
    deleteFile("rsk01.bin");
    // The second call finds no file and must simply return.
    deleteFile("rsk01.bin");
    EXPECT_FALSE(std::filesystem::exists("rsk01.bin"));
}

} // namespace
