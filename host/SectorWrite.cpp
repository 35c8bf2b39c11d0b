/*
 * Writes the start of the buffer file to one sector and reads the sector back to see whether it
 * arrived. The checked write asks the device for access, reads the former bytes, fills up the new
 * ones and puts both to a callback that can still call the write off. The journaled write is that
 * same path with a callback that checks an undo and appends the record. The outcome of either
 * becomes a Dutch line for the user, and the two file helpers work on names in the work directory.
 */
#include "host/SectorWrite.h"

#include "host/WorkFiles.h"
#include "host/WorkPlace.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>

namespace host {

namespace {

// Why the device cannot be written, as the kernel tells it; none when it can.
std::optional<WriteOutcome> whyNotWritable(host::Device& device) {
    switch (device.access()) {
    case host::Access::Writable: return std::nullopt;
    case host::Access::Missing: return WriteOutcome::Gone;
    case host::Access::ReadOnly: return WriteOutcome::ReadOnly;
    }
    return std::nullopt;
}

// The sector as the device holds it now; "" when it cannot give all of it, with `unreadable`
// set when the device failed to read it.
std::string readBack(host::Device& device, const std::string& sector, bool* unreadable = nullptr) {
    host::ReadResult read = device.pread({sector}, 1, host::ReadFor::Check);
    // Set apart from the empty result, since a read that succeeds but comes up short also gives
    // "": only a real read failure may lead on to writing a sector blind.
    if (unreadable) *unreadable = !read.ok();
    if (!read.ok() || read.bytes.size() != kSectorBytes) return "";
    return std::move(read.bytes);
}

} // namespace

WriteOutcome writeSectorChecked(host::Device& device, const std::string& sector,
                                const BeforeWrite& beforeWrite) {
    if (const auto why = whyNotWritable(device)) return *why;
    bool unreadable = false;
    std::string former = readBack(device, sector, &unreadable);
    // The read did not fail, yet gave no whole sector. Either the device stops here or the work
    // directory took no file to read into; whether the current directory is writable decides which
    // one is reported.
    if (former.empty() && !unreadable)
        return ::access(".", W_OK) == 0 ? WriteOutcome::Unreadable : WriteOutcome::NoWorkFiles;
    // A sector that exists but cannot be read is written whole: that is how it gets remapped.
    // Only a sector the device has, though: one past its end is no sector to remap.
    const bool formerUnreadable = former.empty();
    if (formerUnreadable) {
        const auto number = host::SectorNumber{sector}.value();
        const auto size = device.size();
        // The whole sector must fit: on a device of 1024000 bytes sector 1999 ends exactly at the
        // end and passes, sector 2000 does not. An unknown size or a number that does not parse
        // also ends here.
        if (!number || !size || (*number + 1) * kSectorBytes > *size)
            return WriteOutcome::Unreadable;
        former.assign(kSectorBytes, '\0');
    }

    std::string written = fileBytes(kBufferFileName).substr(0, kSectorBytes);
    // A buffer file of 100 bytes takes the last 412 from `former`; an empty one writes the
    // sector's own bytes again. `written` is at most 512 bytes and `former` exactly 512, so the
    // result is one full sector.
    written += former.substr(written.size());
    // Must stay ahead of the write: after it the former bytes exist nowhere but in what the
    // callback kept.
    if (const auto stop = beforeWrite(former, written, formerUnreadable)) return *stop;

    const host::WriteResult write = device.pwrite({sector}, written);
    if (!write.started) return WriteOutcome::NoWorkFiles;
    // Asked again, because the device may have gone or turned read-only since the first check;
    // only when it still counts as writable is it a refusal.
    if (!write.ok()) return whyNotWritable(device).value_or(WriteOutcome::Refused);
    bool stillUnreadable = false;
    const std::string back = readBack(device, sector, &stillUnreadable);
    if (back.empty() && stillUnreadable) return WriteOutcome::NotReadBack;
    // A read-back that came up short without a read failure is "" here and so ends as Differs.
    return back == written ? WriteOutcome::Verified : WriteOutcome::Differs;
}

WriteOutcome writeSectorJournaled(host::Device& device, const std::string& journal,
                                  const std::string& sector, const JournalRecord* undoing) {
    // `undoing` only decides whether the write may go ahead. The bytes still come from the buffer
    // file, so the caller must have put the record's former bytes there first.
    return writeSectorChecked(device, sector,
                              [&](const std::string& former, const std::string& written,
                                  bool formerUnreadable) -> std::optional<WriteOutcome> {
                                  // Comes first because `former` in such a record is 512 zeros
                                  // filled in for a sector that could not be read, not something
                                  // the disk ever gave.
                                  if (undoing && undoing->formerUnreadable)
                                      return WriteOutcome::FormerUnreadable;
                                  if (undoing && (formerUnreadable || former != undoing->written))
                                      return former == undoing->former ? WriteOutcome::AlreadyBack
                                                                       : WriteOutcome::Changed;
                                  if (!journalReadable(journal))
                                      return WriteOutcome::JournalUnreadable;
                                  JournalRecord record;
                                  record.time = static_cast<std::int64_t>(std::time(nullptr));
                                  record.device = device.name();
                                  // A device that cannot be identified is still journaled, with an
                                  // empty identity, rather than blocking the write.
                                  record.identity =
                                      identifyDevice(device.name()).value_or(DeviceIdentity{});
                                  record.sector = sector;
                                  record.former = former;
                                  record.written = written;
                                  // 0 marks a write that undoes nothing.
                                  record.undoes = undoing ? undoing->number : 0;
                                  record.formerUnreadable = formerUnreadable;
                                  // Any outcome returned here stops the write, so no sector
                                  // changes without its record.
                                  if (!appendJournal(journal, record))
                                      return WriteOutcome::NotJournalled;
                                  return std::nullopt;
                              });
}

std::string outcomeText(WriteOutcome outcome, const std::string& device,
                        const std::string& sector) {
    const std::string where = "sector " + sector + " van " + device;
    // Has no default, so that a compiler can warn about an outcome without a text.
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
               " kon niet bijgewerkt worden" +
               (lastJournalProblem().empty() ? "" : ": " + lastJournalProblem());
    case WriteOutcome::JournalUnreadable: {
        const std::string why = journalProblem(kJournalFileName);
        return std::string("Niet geschreven: het journaal ") + kJournalFileName +
               " kan niet gelezen worden, dus niet bijgewerkt" + (why.empty() ? "" : ": " + why);
    }
    case WriteOutcome::Changed:
        return "Niet teruggezet: " + where + " houdt niet meer wat die schrijfactie achterliet";
    case WriteOutcome::AlreadyBack:
        return "Niets te doen: " + where + " houdt de vroegere bytes al";
    case WriteOutcome::Differs:
        return "Fout: " + where + " teruggelezen wijkt af van wat geschreven werd";
    case WriteOutcome::NotReadBack:
        return "Geschreven, maar " + where + " kan nog steeds niet gelezen worden";
    case WriteOutcome::FormerUnreadable:
        return "Niet teruggezet: " + where +
               " was onleesbaar voor die schrijfactie; er zijn geen bytes om terug te zetten";
    }
    return "";
}

std::string fileBytes(const std::string& name) {
    std::ifstream in(workFilePath(name), std::ios::binary);
    // A file that did not open gives an iterator already at its end, hence "". An empty file looks
    // the same to the caller.
    return {std::istreambuf_iterator<char>(in), {}};
}

bool putFileBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(workFilePath(name), std::ios::binary | std::ios::trunc);
    // Flushed here because an error in the destructor, on a full disk for instance, would go
    // unseen. The old content is gone from the opening on, so after false the file may be empty or
    // cut short.
    return static_cast<bool>(out << bytes) && static_cast<bool>(out.flush());
}

} // namespace host
