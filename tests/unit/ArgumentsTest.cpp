/*
 * Feeds lists of command-line words to parseArguments and compares the action, disks, read-only
 * flag and undo record that come back. Each table entry becomes one test, and row() fills in the
 * operands a case leaves out, so a case that names none expects them empty. A separate test ties
 * the first line of the help text to usageLine.
 */
#include "app/Arguments.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

using app::Arguments;
using app::parseArguments;
using app::usageLine;
using app::usageText;

namespace {

using Action = Arguments::Action;

struct ArgumentsCase {
    std::string name;
    std::vector<std::string> words;
    Action action;
    std::vector<std::string> disks;
    bool readOnly;
    std::string undoRecord;
};

ArgumentsCase row(std::string name, std::vector<std::string> words, Action action,
                  std::vector<std::string> disks = {}, bool readOnly = false,
                  std::string undoRecord = "") {
    return {std::move(name),  std::move(words), action,
            std::move(disks), readOnly,         std::move(undoRecord)};
}

class ParseArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ParseArguments, GivesTheActionAndItsOperands) {
    const ArgumentsCase& row = GetParam();
    const Arguments arguments = parseArguments(row.words);
    // The parser's error text goes along as the failure message, so an unexpected Error tells its
    // reason.
    EXPECT_EQ(arguments.action, row.action) << arguments.error;
    EXPECT_EQ(arguments.disks, row.disks);
    EXPECT_EQ(arguments.readOnly, row.readOnly);
    EXPECT_EQ(arguments.undoRecord, row.undoRecord);
    // Error text and the Error action go together: a good line leaves the text empty, a bad one
    // must fill it. After an error the operands are empty too: "--undo 3" with nine disks gives
    // neither the disks nor "3".
    EXPECT_EQ(arguments.error.empty(), row.action != Action::Error);
}

// One more than the longest list taken: eight names give Edit, these nine give Error.
const std::vector<std::string> kNineDisks = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};

// Word order matters for some options only: --read-only may follow a disk, while --undo and
// --journal after a disk are errors. After "--" a word is a disk even if it starts with a dash.
INSTANTIATE_TEST_SUITE_P(
    , ParseArguments,
    testing::Values(
        row("Nothing", {}, Action::Edit, {}),
        row("Disks", {"/dev/vda", "disk.img"}, Action::Edit, {"/dev/vda", "disk.img"}),
        row("ReadOnly", {"--read-only", "a.img"}, Action::Edit, {"a.img"}, true),
        row("ReadOnlyAfterTheDisk", {"a.img", "--read-only"}, Action::Edit, {"a.img"}, true),
        row("ReadOnlyAlone", {"--read-only"}, Action::Error, {}),
        row("DashDashEndsOptions", {"--", "-odd.img"}, Action::Edit, {"-odd.img"}),
        row("EightDisks", {"1", "2", "3", "4", "5", "6", "7", "8"}, Action::Edit,
            {"1", "2", "3", "4", "5", "6", "7", "8"}),
        row("NineDisks", kNineDisks, Action::Error, {}), row("Help", {"--help"}, Action::Help, {}),
        row("ShortHelp", {"-h"}, Action::Help, {}),
        row("Version", {"--version"}, Action::Version, {}),
        row("List", {"--list"}, Action::List, {}),
        row("ListWithADisk", {"--list", "/dev/vda"}, Action::Error, {}),
        row("Journal", {"--journal"}, Action::Journal, {}),
        row("Undo", {"--undo", "12"}, Action::Undo, {}, false, "12"),
        row("UndoWithoutNumber", {"--undo"}, Action::Error, {}),
        row("UndoOfAWord", {"--undo", "last"}, Action::Error, {}),
        row("UndoAfterADisk", {"a.img", "--undo", "1"}, Action::Error, {}),
        row("JournalOfDisks", {"--journal", "a.img", "/dev/vdb"}, Action::Journal,
            {"a.img", "/dev/vdb"}),
        row("JournalOfAnOddName", {"--journal", "--", "-odd.img"}, Action::Journal, {"-odd.img"}),
        row("JournalWithAnOption", {"--journal", "--list"}, Action::Error, {}),
        row("JournalAfterADisk", {"a.img", "--journal"}, Action::Error, {}),
        row("UndoOnDisks", {"--undo", "3", "a.img", "b.img"}, Action::Undo, {"a.img", "b.img"},
            false, "3"),
        row("UndoWithReadOnly", {"--undo", "3", "--read-only", "a.img"}, Action::Error, {}),
        row("UndoOnNineDisks", {"--undo", "3", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
            Action::Error, {}),
        row("UnknownOption", {"--frobnicate"}, Action::Error, {}),
        row("UnknownShortOption", {"-x", "a.img"}, Action::Error, {})),
    CaseName{});

TEST(Usage, FirstLineOfTheHelpIsTheLineAnErrorPrints) {
    const std::string text = usageText("qdm");
    // For a help text without a newline, find gives npos and substr the whole text.
    EXPECT_EQ(text.substr(0, text.find('\n')), usageLine("qdm"));
    EXPECT_NE(usageLine("qdm").find("qdm [--read-only] [DISK...]"), std::string::npos);
}

} // namespace
