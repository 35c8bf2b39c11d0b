#include "editor/JournalCommands.h"

#include "editor/WriteNotices.h"

#include "host/Journal.h"
#include "host/SectorWrite.h"
#include "host/WorkFiles.h"

#include <algorithm>
#include <optional>

namespace {

const std::string kUnreadable =
    std::string("het journaal ") + kJournalFileName + " in deze map kan niet gelezen worden";

std::string recordLine(const JournalRecord& record, const std::vector<JournalRecord>& records) {
    std::string line = std::to_string(record.number) + "  " + recordTimeText(record.time) + "  " +
                       record.device + " (" + record.identity.describe() + ")  sector " +
                       record.sector;
    if (record.undoes) line += "  zet record " + std::to_string(record.undoes) + " terug";
    if (const auto by = undoneBy(records, record.number))
        line += "  teruggezet door record " + std::to_string(*by);
    return line;
}

// One line from `in` without its line feed; none at the end of the input.
std::optional<std::string> answerLine(std::FILE* in) {
    std::string line;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        if (c == '\n') return line;
        line += static_cast<char>(c);
    }
    if (line.empty()) return std::nullopt;
    return line;
}

int refuse(std::string_view program, const std::string& why) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
                 why.c_str());
    return 1;
}

} // namespace

int listJournal(std::string_view program, std::FILE* out) {
    if (!journalReadable(kJournalFileName)) return refuse(program, kUnreadable);
    const std::vector<JournalRecord> records = readJournal(kJournalFileName);
    if (records.empty()) {
        std::fprintf(out, "Het journaal %s in deze map heeft geen records.\n", kJournalFileName);
        return 0;
    }
    for (const JournalRecord& record : records)
        std::fprintf(out, "%s\n", recordLine(record, records).c_str());
    return 0;
}

int undoJournalRecord(std::string_view program, const std::string& number, host::Disks& disks,
                      std::FILE* answers, std::FILE* out) {
    if (!journalReadable(kJournalFileName)) return refuse(program, kUnreadable);
    const std::vector<JournalRecord> records = readJournal(kJournalFileName);
    const std::uint64_t wanted = number.size() <= 19 ? std::stoull(number) : 0;
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const JournalRecord& r) { return r.number == wanted; });
    if (wanted == 0 || found == records.end())
        return refuse(program, std::string("het journaal ") + kJournalFileName +
                                   " heeft geen record " + number);
    const JournalRecord& record = *found;
    const auto identity = identifyDevice(record.device);
    if (!identity)
        return refuse(program, "/dev/" + record.device + " is er niet; record " + number +
                                   " hoort bij " + record.identity.describe());
    if (!identity->sameDeviceAs(record.identity))
        return refuse(program, "/dev/" + record.device + " is niet meer de disk van record " +
                                   number + ": nu " + identity->describe() + ", toen " +
                                   record.identity.describe());

    if (journalOnDisk(record.device))
        std::fprintf(out, "%s\n", journalOnDiskText(record.device).c_str());
    std::fprintf(out, "%s\nTyp ja om sector %s van /dev/%s terug te zetten: ",
                 recordLine(record, records).c_str(), record.sector.c_str(), record.device.c_str());
    std::fflush(out);
    const std::optional<std::string> answer = answerLine(answers);
    if (answer != "ja") return refuse(program, "niets teruggezet");

    putFileBytes(kBufferFileName, record.former);
    const WriteOutcome outcome =
        writeSectorJournaled(*disks.open(record.device), kJournalFileName, record.sector, &record);
    deleteFile(kBufferFileName);
    const std::string text = outcomeText(outcome, record.device, record.sector);
    if (outcome == WriteOutcome::Verified || outcome == WriteOutcome::AlreadyBack) {
        std::fprintf(out, "%s\n", text.c_str());
        return 0;
    }
    return refuse(program, text);
}
