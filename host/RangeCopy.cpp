/*
 * Turns the result of a save, a write or an undo into the Dutch line shown to the user. The
 * phrases for the run and the sector count are built first, and the outcome then picks the
 * sentence that uses them. It only reads the result, so the fields a sentence names must have been
 * filled in by the copy that ended.
 */
#include "host/RangeCopy.h"

namespace host {

// How a save, a write or an undo of a run ended, in one line for the user.

namespace {

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

} // namespace

std::string rangeOutcomeText(const RangeResult& result, const std::string& device,
                             std::uint64_t first, const std::string& file) {
    // The last sector is included: 8 sectors from 100 on give 107. A count of zero gives first
    // itself, as subtracting 1 from an unsigned zero would wrap.
    const std::uint64_t last = first + (result.sectors ? result.sectors - 1 : 0);
    const std::string run = "sector " + number(first) + " tm " + number(last) + " van " + device;
    const std::string sectors = number(result.sectors) + " sectoren";
    switch (result.outcome) {
    case RangeOutcome::Saved: {
        // The count includes the unreadable sectors: 8 sectors with 2 unreadable read as 8 saved,
        // 2 of them zeros. mapFile is set only when there are such sectors.
        std::string text = sectors + " bewaard in " + file;
        if (!result.unreadable.empty())
            text += ", " + number(result.unreadable.size()) + " onleesbaar (nullen, zie " +
                    result.mapFile + ")";
        return text + ", SHA-256 " + result.sha256;
    }
    case RangeOutcome::Written:
        return sectors + " geschreven en gecontroleerd: " + run + ", SHA-256 " + result.sha256;
    case RangeOutcome::AlreadyBack: return "Niets te doen: " + run + " houdt de vroegere bytes al";
    case RangeOutcome::Cancelled:
        // writeRun sets the record once the journal has it, just before the device is written.
        // Zero therefore means that the stop came earlier, or during a save.
        return result.record
                   ? "Gestopt: deels geschreven; u zet record " + number(result.record) + " terug"
                   : "Gestopt: niets bewaard of geschreven";
    case RangeOutcome::Exists: return file + " bestaat al";
    case RangeOutcome::NotAFile:
        return file + " is geen gewoon bestand (een link, een device of een map)";
    case RangeOutcome::CannotOpen: return file + " kan niet geopend worden";
    case RangeOutcome::CannotWrite: return file + " kon niet geschreven worden; niets bewaard";
    case RangeOutcome::WrongSize:
        return file + " is geen geheel aantal sectoren van 512 bytes groot";
    case RangeOutcome::Empty: return "Niets te doen: nul sectoren";
    // saveRun and writeRun set sectors before they give this outcome, so the run named is the one
    // asked for.
    case RangeOutcome::PastTheEnd: return run + " loopt voorbij het einde van " + device;
    case RangeOutcome::Gone: return "/dev/" + device + " bestaat niet (meer)";
    case RangeOutcome::ReadOnly: return device + " is alleen-lezen (read-only)";
    case RangeOutcome::Unreadable:
        return "Niet geschreven: " + run + " kon niet helemaal gelezen worden, dus niet bewaard";
    case RangeOutcome::NotJournalled:
        return "Niet geschreven: het journaal kon niet bijgewerkt worden";
    case RangeOutcome::JournalUnreadable:
        return "Niet geschreven: het journaal kan niet gelezen worden, dus niet bijgewerkt";
    case RangeOutcome::Refused: return device + " weigerde het schrijven van " + run;
    case RangeOutcome::Differs:
        return "Fout: " + run + " teruggelezen wijkt af van wat geschreven werd";
    case RangeOutcome::Changed:
        return "Niet teruggezet: " + run + " houdt niet meer wat die schrijfactie achterliet";
    // Names the disk rather than the device written, as the tables kept are the disk's.
    case RangeOutcome::TablesNotKept:
        return "Niet geschreven: de partitietabellen van " + diskOf(device) +
               " konden niet eerst bewaard worden";
    case RangeOutcome::FormerLost:
        return "Niet teruggezet: het bestand met de vroegere bytes is weg of beschadigd";
    }
    // Reached only by a value outside the enumeration, since each outcome returns above; a new one
    // needs its own case or the user gets an empty line.
    return "";
}

} // namespace host
