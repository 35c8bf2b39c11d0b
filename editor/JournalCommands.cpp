/*
 * Lists the journal's records and puts the former bytes of one record back, without the editor's
 * screen. Both commands first make sure that the journal can be read, then load all its records
 * and work on that list. An undo passes a row of refusals, each ending in exit status 1, before it
 * asks for confirmation; only after that does it write, through the buffer file for one sector or
 * through the range command for a run.
 */
#include "editor/JournalCommands.h"

#include "editor/RangeCommands.h"
#include "editor/WriteNotices.h"

#include "host/BufferFile.h"
#include "host/Journal.h"
#include "host/SectorWrite.h"

#include <algorithm>
#include <optional>

namespace editor {

using host::BufferFile;
using host::identifyDevice;
using host::journalOnDisk;
using host::journalReadable;
using host::JournalRecord;
using host::outcomeText;
using host::readJournal;
using host::recordTimeText;
using host::undoneBy;
using host::workJournal;
using host::WriteOutcome;
using host::writeSectorJournaled;

namespace {

const std::string kUnreadable =
    std::string("het journaal ") + workJournal() + " in deze map kan niet gelezen worden";

std::string recordLine(const JournalRecord& record, const std::vector<JournalRecord>& records) {
    std::string line = std::to_string(record.number) + "  " + recordTimeText(record.time) + "  " +
                       record.device + " (" + record.identity.describe() + ")  sector " +
                       record.sector;
    if (record.isRange()) line += rangeRecordText(record);
    if (record.undoes) line += "  zet record " + std::to_string(record.undoes) + " terug";
    if (const auto by = undoneBy(records, record.number))
        line += "  teruggezet door record " + std::to_string(*by);
    return line;
}

// One line from `in` without its line feed; none at the end of the input.
std::optional<std::string> answerLine(std::FILE* in) {
    // An empty line gives an empty string, not none, and a last line without a line feed still
    // counts. `c` stays an int so that byte 0xFF differs from EOF.
    std::string line;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        if (c == '\n') return line;
        line += static_cast<char>(c);
    }
    if (line.empty()) return std::nullopt;
    return line;
}

// Whether the record was written to one of the disks /dev holds now, by the same name.
bool ofThoseDisks(const JournalRecord& record) {
    // A name that gives no identity now counts as another disk.
    const auto identity = identifyDevice(record.device);
    return identity && identity->sameDeviceAs(record.identity);
}

int refuse(std::string_view program, const std::string& why) {
    // A string_view need not end in a null byte, so its length goes along with it.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
                 why.c_str());
    return 1;
}

} // namespace

int listJournal(std::string_view program, std::FILE* out, bool namedDisks) {
    if (!journalReadable(workJournal())) return refuse(program, kUnreadable);
    const std::vector<JournalRecord> records = readJournal(workJournal());
    std::size_t others = 0;
    for (const JournalRecord& record : records) {
        if (namedDisks && !ofThoseDisks(record)) {
            ++others;
            continue;
        }
        std::fprintf(out, "%s\n", recordLine(record, records).c_str());
    }
    // Holds for an empty journal (0 and 0) as well as for one whose records were all skipped; in
    // the second case the count of skipped records follows as well.
    if (records.size() == others)
        std::fprintf(out, "Het journaal %s in deze map heeft geen records%s.\n", workJournal(),
                     namedDisks ? " van de genoemde disks" : "");
    if (others > 0)
        std::fprintf(out, "%zu %s van andere disks %s er niet bij.\n", others,
                     others == 1 ? "record" : "records", others == 1 ? "staat" : "staan");
    return 0;
}

int undoJournalRecord(std::string_view program, const std::string& number, host::Disks& disks,
                      std::FILE* answers, std::FILE* out, bool namedDisks) {
    if (!journalReadable(workJournal())) return refuse(program, kUnreadable);
    const std::vector<JournalRecord> records = readJournal(workJournal());
    // `number` must begin with digits, or stoull throws. Nineteen digits fit in 64 bits (at most
    // 9999999999999999999, below 18446744073709551615); anything longer becomes 0, which is
    // refused below like an unknown record.
    const std::uint64_t wanted = number.size() <= 19 ? std::stoull(number) : 0;
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const JournalRecord& r) { return r.number == wanted; });
    if (wanted == 0 || found == records.end())
        return refuse(program, std::string("het journaal ") + workJournal() +
                                   " heeft geen record " + number);
    const JournalRecord& record = *found;
    if (record.formerUnreadable)
        return refuse(program, "sector " + record.sector + " van /dev/" + record.device +
                                   " was onleesbaar voor record " + number +
                                   "; er zijn geen bytes om terug te zetten");
    if (namedDisks && !ofThoseDisks(record))
        return refuse(program, "record " + number +
                                   " is niet van de genoemde disks: het hoort bij " +
                                   record.device + " (" + record.identity.describe() + ")");
    // Asked for with or without named disks, because a device name can have passed to another disk
    // since the record was made. A missing device and a different one get their own messages.
    const auto identity = identifyDevice(record.device);
    if (!identity)
        return refuse(program, "/dev/" + record.device + " is er niet; record " + number +
                                   " hoort bij " + record.identity.describe());
    if (!identity->sameDeviceAs(record.identity))
        return refuse(program, "/dev/" + record.device + " is niet meer de disk van record " +
                                   number + ": nu " + identity->describe() + ", toen " +
                                   record.identity.describe());

    // Only a notice: the undo goes on.
    if (journalOnDisk(record.device))
        std::fprintf(out, "%s\n", journalOnDiskText(record.device).c_str());
    // The last sector is included: sector 100 with 8 sectors reads "100 tm 107".
    const std::string sectors =
        record.isRange() ? record.sector + " tm " +
                               std::to_string(std::stoull(record.sector) + record.sectors - 1)
                         : record.sector;
    std::fprintf(out, "%s\nTyp ja om sector %s van /dev/%s terug te zetten: ",
                 recordLine(record, records).c_str(), sectors.c_str(), record.device.c_str());
    // The question ends without a line feed, so without the flush it could stay in the buffer
    // while the program waits for the answer.
    std::fflush(out);
    const std::optional<std::string> answer = answerLine(answers);
    // Only exactly "ja" goes on; the end of the input gives no answer and so refuses too.
    if (answer != "ja") return refuse(program, "niets teruggezet");

    if (record.isRange()) return undoRangeFromCommandLine(program, record, disks, out);
    // The write below is handed no bytes as an argument, so the former ones must be in the buffer
    // file before it starts.
    BufferFile::put(record.former);
    const WriteOutcome outcome =
        writeSectorJournaled(*disks.open(record.device), workJournal(), record.sector, &record);
    BufferFile::remove();
    const std::string text = outcomeText(outcome, record.device, record.sector);
    // A sector that already holds the former bytes counts as success; the other outcomes go to
    // standard error with status 1.
    if (outcome == WriteOutcome::Verified || outcome == WriteOutcome::AlreadyBack) {
        std::fprintf(out, "%s\n", text.c_str());
        return 0;
    }
    return refuse(program, text);
}

} // namespace editor
