/*
 * Carries out saving, loading and undoing a run of sectors without the editor's screen. Each
 * command turns its words or journal record into a device and a first sector, hands the work to
 * the host functions, and turns the result into one text. That text goes to the given output on
 * success and to standard error otherwise.
 */
#include "editor/RangeCommands.h"

#include "editor/RangeText.h"

#include "host/RangeCopy.h"

#include <optional>
#include <unistd.h>

namespace editor {

using host::CopyProgress;
using host::CopyStep;
using host::JournalRecord;
using host::loadFile;
using host::LoadPlan;
using host::planLoad;
using host::RangeOutcome;
using host::rangeOutcomeText;
using host::RangeResult;
using host::saveRun;
using host::TableBackups;
using host::undoRun;
using host::workJournal;

namespace {

// Returns the exit code 2, so a caller can print the reason and leave in one statement. The
// precision in the format is needed because a string_view need not end in a null character.
int refuse(std::string_view program, const std::string& why) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
                 why.c_str());
    return 2;
}

// DISK as a device name below /dev: sdb for /dev/sdb and for sdb.
std::string deviceOf(const std::string& disk) {
    return disk.starts_with("/dev/") ? disk.substr(5) : disk;
}

const CopyProgress kNoProgress = [](CopyStep, std::uint64_t, std::uint64_t) { return true; };

// Tells an empty line, returned as an empty string, from the end of input, returned as nullopt. A
// last line without a newline still counts as an answer.
std::optional<std::string> answerLine(std::FILE* in) {
    std::string line;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        if (c == '\n') return line;
        line += static_cast<char>(c);
    }
    if (line.empty()) return std::nullopt;
    return line;
}

} // namespace

// Expects four words and indexes them unchecked. Both numbers are parsed before the disk is
// opened, so a typing mistake is reported without touching a device.
int saveFromCommandLine(std::string_view program, const std::vector<std::string>& words,
                        host::Disks& disks, std::FILE* out) {
    const auto first = sectorNumberOf(words[0]);
    const auto count = sectorNumberOf(words[1]);
    if (!first) return refuse(program, "START is geen sectornummer: " + words[0]);
    if (!count) return refuse(program, "AANTAL is geen aantal sectoren: " + words[1]);
    const std::string& file = words[2];
    const std::string device = deviceOf(words[3]);
    const std::unique_ptr<host::Device> opened = disks.open(device);
    // Opening yields an object even for a missing device; its access value tells whether there is
    // one.
    if (opened->access() == host::Access::Missing)
        return refuse(program, "/dev/" + device + " is geen block device");
    const RangeResult result = saveRun(*opened, *first, *count, file, false, kNoProgress);
    const std::string text = rangeOutcomeText(result, device, *first, file);
    if (result.outcome != RangeOutcome::Saved) return refuse(program, text);
    std::fprintf(out, "%s\n", text.c_str());
    return 0;
}

// Expects three words. The plan is made first, so that every problem it finds is reported before
// the question is asked; the device opened here serves the plan, while loadFile gets the disks and
// the name.
int loadFromCommandLine(std::string_view program, const std::vector<std::string>& words, bool yes,
                        host::Disks& disks, std::FILE* answers, std::FILE* out) {
    const std::string& file = words[0];
    const auto first = sectorNumberOf(words[1]);
    if (!first) return refuse(program, "START is geen sectornummer: " + words[1]);
    const std::string device = deviceOf(words[2]);
    const std::unique_ptr<host::Device> opened = disks.open(device);
    if (opened->access() == host::Access::Missing)
        return refuse(program, "/dev/" + device + " is geen block device");
    const LoadPlan plan = planLoad(*opened, *first, file);
    // The plan's problem is put into a result because rangeOutcomeText words outcomes only from
    // that type.
    RangeResult planned;
    planned.sectors = plan.sectors;
    if (plan.problem) {
        planned.outcome = *plan.problem;
        return refuse(program,
                      "niets geschreven: " + rangeOutcomeText(planned, device, *first, file));
    }
    // Inclusive: 8 sectors from 2048 end at 2055. Computed only once the plan has no problem.
    const std::uint64_t last = *first + plan.sectors - 1;
    std::fprintf(out, "%s (%llu sectoren) naar /dev/%s, sector %llu tm %llu (%s)\n", file.c_str(),
                 static_cast<unsigned long long>(plan.sectors), device.c_str(),
                 static_cast<unsigned long long>(*first), static_cast<unsigned long long>(last),
                 partitionsTouched(device, *first, last).c_str());
    if (!yes) {
        // Looks at the stream the answer would come from, so a "ja" piped in is not accepted;
        // scripts have to pass yes.
        if (!::isatty(::fileno(answers)))
            return refuse(program, "geen terminal om het te vragen: niets geschreven (--yes "
                                   "schrijft zonder vragen)");
        std::fprintf(out, "Typ ja om te schrijven: ");
        // The prompt has no newline, so buffered output could otherwise stay unseen while the
        // program waits.
        std::fflush(out);
        // An empty optional also differs from "ja", so end of input refuses, as do "Ja" and "ja"
        // with a trailing blank.
        if (answerLine(answers) != "ja") return refuse(program, "niets geschreven");
    }
    TableBackups kept;
    const RangeResult result =
        loadFile(disks, workJournal(), device, *first, file, kept, kNoProgress);
    const std::string text = rangeOutcomeText(result, device, *first, file);
    if (result.outcome != RangeOutcome::Written) return refuse(program, text);
    std::fprintf(out, "%s\nPartitietabellen bewaard als %s-*; journaalrecord %llu\n", text.c_str(),
                 result.tables.c_str(), static_cast<unsigned long long>(result.record));
    return 0;
}

// The sector is kept as text and must hold a decimal number, since std::stoull throws otherwise.
// Sector "2048" with 8 sectors begins the result with " tm 2055 (8 sectoren"; the leading blank
// separates it from the first sector printed before it.
std::string rangeRecordText(const JournalRecord& record) {
    const std::uint64_t first = std::stoull(record.sector);
    std::string text = " tm " + std::to_string(first + record.sectors - 1) + " (" +
                       std::to_string(record.sectors) + " sectoren, vroegere bytes in " +
                       record.formerFile + ")";
    if (!record.tableBackup.empty())
        text += "  partitietabellen bewaard als " + record.tableBackup + "-*";
    return text;
}

// Asks nothing itself; the caller must have had the user's consent, as undoRun follows at once.
int undoRangeFromCommandLine(std::string_view program, const JournalRecord& record,
                             host::Disks& disks, std::FILE* out) {
    TableBackups kept;
    const RangeResult result = undoRun(disks, workJournal(), record, kept, kNoProgress);
    const std::string text =
        rangeOutcomeText(result, record.device, std::stoull(record.sector), record.formerFile);
    // A run that already holds its former bytes counts as success, so undoing the same record
    // again is no error.
    if (result.outcome != RangeOutcome::Written && result.outcome != RangeOutcome::AlreadyBack) {
        // Called for its message only; its return value 2 is dropped in favour of 1.
        refuse(program, text);
        return 1; // as every --undo that does not restore
    }
    std::fprintf(out, "%s\n", text.c_str());
    return 0;
}

} // namespace editor
