/*
 * Writes the buffer file to one sector through shell commands, and turns each way that can end
 * into an outcome and a line of text. The order is fixed: query the device, read the old bytes,
 * complete the new ones to a full sector, ask the callback, write, read back and compare. The
 * journaled form is the same path with a callback that appends a record, so a failed append stops
 * the write. Bytes pass between the commands and this code through two work files, the buffer file
 * and the compare file.
 */
#include "host/SectorWrite.h"

#include "host/Commands.h"
#include "host/WorkFiles.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>

namespace {

constexpr std::size_t kSectorBytes = 512;

// Why the device cannot be written, as the kernel tells it; none when it can.
std::optional<WriteOutcome> whyNotWritable(const CommandRunner& run, const std::string& device) {
    if (run(writableQueryCommand(device)) == 0) return std::nullopt;
    if (run(deviceQueryCommand(device)) != 0) return WriteOutcome::Gone;
    return WriteOutcome::ReadOnly; // a block device, but blockdev said read-only
}

// The sector as the device holds it now; "" when it cannot give all of it.
std::string readBack(const CommandRunner& run, const std::string& device,
                     const std::string& sector) {
    // Removed first, so that bytes of an earlier read cannot pass for this one when the command
    // writes nothing.
    deleteFile(kCompareFileName);
    const int status = run(readBackCommand(device, sector));
    std::string bytes = fileBytes(kCompareFileName);
    if (status != 0 || bytes.size() != kSectorBytes) return "";
    return bytes;
}

WriteOutcome checkedWrite(const CommandRunner& run, const std::string& device,
                          const std::string& sector, const BeforeWrite& beforeWrite) {
    if (const auto why = whyNotWritable(run, device)) return *why;
    const std::string former = readBack(run, device, sector);
    // The read fails as well when the compare file cannot be created, so write access to the
    // working directory tells the two causes apart.
    if (former.empty())
        return ::access(".", W_OK) == 0 ? WriteOutcome::Unreadable : WriteOutcome::NoWorkFiles;

    // A buffer of 100 bytes gets the sector's last 412 added; one of 600 is cut to 512 and gets
    // nothing, as substr at the very end gives "". A missing buffer file reads as empty, so
    // `written` then equals `former`.
    const std::string buffer = fileBytes(kBufferFileName);
    std::string written = buffer.substr(0, kSectorBytes);
    written += former.substr(written.size());
    // Asked before the buffer file is filled up, so a stop leaves that file as it was.
    if (const auto stop = beforeWrite(former, written)) return *stop;
    // dd writes a short last block through the cache even when told not to.
    if (buffer.size() < kSectorBytes && !putFileBytes(kBufferFileName, written))
        return WriteOutcome::NoWorkFiles;

    // The device may have gone or turned read-only since the first query, so it is asked again;
    // Refused is what remains when it still looks writable.
    if (run(writeSectorCommand(device, sector)) != 0)
        return whyNotWritable(run, device).value_or(WriteOutcome::Refused);
    // A failed read-back gives "", which never equals 512 bytes, so it ends as Differs too.
    return readBack(run, device, sector) == written ? WriteOutcome::Verified
                                                    : WriteOutcome::Differs;
}

} // namespace

WriteOutcome writeSectorChecked(const CommandRunner& run, const std::string& device,
                                const std::string& sector, const BeforeWrite& beforeWrite) {
    const WriteOutcome outcome = checkedWrite(run, device, sector, beforeWrite);
    deleteFile(kCompareFileName);
    return outcome;
}

// The bytes written come from the buffer file even with `undoing`, which serves only for the check
// and the record's `undoes`. The caller must have put the former bytes in that file.
WriteOutcome writeSectorJournaled(const CommandRunner& run, const std::string& journal,
                                  const std::string& device, const std::string& sector,
                                  const JournalRecord* undoing) {
    return writeSectorChecked(
        run, device, sector,
        [&](const std::string& former, const std::string& written) -> std::optional<WriteOutcome> {
            // If the record changed A to B, a sector holding B goes on, one holding A is
            // AlreadyBack and one holding C is Changed. This comes before the journal is touched,
            // so a refused undo adds no record.
            if (undoing && former != undoing->written)
                return former == undoing->former ? WriteOutcome::AlreadyBack
                                                 : WriteOutcome::Changed;
            if (!journalReadable(journal)) return WriteOutcome::JournalUnreadable;
            JournalRecord record;
            record.time = static_cast<std::int64_t>(std::time(nullptr));
            record.device = device;
            // A device that cannot be identified does not stop the write; its record then carries
            // size 0 and empty texts.
            record.identity = identifyDevice(device).value_or(DeviceIdentity{});
            record.sector = sector;
            record.former = former;
            record.written = written;
            record.undoes = undoing ? undoing->number : 0;
            if (!appendJournal(journal, record)) return WriteOutcome::NotJournalled;
            return std::nullopt;
        });
}

std::string outcomeText(WriteOutcome outcome, const std::string& device,
                        const std::string& sector) {
    const std::string where = "sector " + sector + " van " + device;
    switch (outcome) {
    case WriteOutcome::Verified: return "Geschreven en gecontroleerd: " + where;
    case WriteOutcome::ReadOnly:
        return "Niet geschreven: " + device + " is alleen-lezen (read-only)";
    case WriteOutcome::Gone: return "Niet geschreven: /dev/" + device + " bestaat niet (meer)";
    case WriteOutcome::Unreadable: return "Niet geschreven: " + where + " kon niet gelezen worden";
    case WriteOutcome::Refused:
        return "Niet geschreven: " + device + " weigerde het schrijven van sector " + sector;
    case WriteOutcome::NoWorkFiles:
        return "Niet geschreven: in deze werkmap kunnen geen werkbestanden komen";
    case WriteOutcome::NotJournalled:
        return std::string("Niet geschreven: het journaal ") + kJournalFileName +
               " kon niet bijgewerkt worden";
    case WriteOutcome::JournalUnreadable:
        return std::string("Niet geschreven: het journaal ") + kJournalFileName +
               " kan niet gelezen worden, dus niet bijgewerkt";
    case WriteOutcome::Changed:
        return "Niet teruggezet: " + where + " houdt niet meer wat die schrijfactie achterliet";
    case WriteOutcome::AlreadyBack:
        return "Niets te doen: " + where + " houdt de vroegere bytes al";
    case WriteOutcome::Differs:
        return "Fout: " + where + " teruggelezen wijkt af van wat geschreven werd";
    }
    return "";
}

std::string fileBytes(const std::string& name) {
    // A file that does not open gives an iterator already at its end, so missing and empty files
    // look the same to the caller.
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool putFileBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    // The stream buffers, so an error such as a full disk may show only at the flush.
    return static_cast<bool>(out << bytes) && static_cast<bool>(out.flush());
}
