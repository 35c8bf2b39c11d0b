#include "app/Arguments.h"

namespace app {

namespace {

Arguments failed(std::string why) {
    Arguments arguments;
    arguments.action = Arguments::Action::Error;
    arguments.error = std::move(why);
    return arguments;
}

bool isOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-';
}

// --save START COUNT FILE DISK, or --load FILE START DISK with --yes anywhere after --load.
Arguments rangeArguments(const std::vector<std::string>& words) {
    Arguments range;
    const bool save = words[0] == "--save";
    range.action = save ? Arguments::Action::Save : Arguments::Action::Load;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (!save && words[i] == "--yes")
            range.yes = true;
        else
            range.range.push_back(words[i]);
    }
    if (range.range.size() != (save ? 4u : 3u))
        return failed(save ? "--save verwacht START AANTAL BESTAND DISK"
                           : "--load verwacht BESTAND START DISK");
    return range;
}

// The DISK words of --journal and --undo, from `first` on: "--" once, then any word; an option
// word before it is a mistake.
Arguments withDisks(Arguments only, const std::vector<std::string>& words, std::size_t first) {
    bool optionsEnded = false;
    for (std::size_t i = first; i < words.size(); ++i) {
        if (!optionsEnded && words[i] == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && isOption(words[i])) {
            return failed("deze optie gaat niet samen met andere argumenten: " + words[0]);
        } else {
            only.disks.push_back(words[i]);
        }
    }
    if (only.disks.size() > kMostDisks)
        return failed("te veel disks: ten hoogste " + std::to_string(kMostDisks));
    return only;
}

} // namespace

Arguments parseArguments(const std::vector<std::string>& words) {
    Arguments arguments;
    bool optionsEnded = false; // after "--" every word is a DISK, even one that starts with '-'
    // An action other than editing stands alone: "qdm --list /dev/vda" is a mistake.
    const auto alone = [&](Arguments::Action action, std::size_t wordsTaken) {
        if (words.size() != wordsTaken)
            return failed("deze optie gaat niet samen met andere argumenten: " + words[0]);
        Arguments only;
        only.action = action;
        return only;
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || !isOption(word)) {
            arguments.disks.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--read-only") {
            arguments.readOnly = true;
        } else if (word == "--help" || word == "-h") {
            return alone(Arguments::Action::Help, 1);
        } else if (word == "--version") {
            return alone(Arguments::Action::Version, 1);
        } else if (word == "--list") {
            return alone(Arguments::Action::List, 1);
        } else if (word == "--journal") {
            // The way back names the disks it goes to, as a start does.
            if (i != 0) return alone(Arguments::Action::Journal, 1);
            Arguments journal;
            journal.action = Arguments::Action::Journal;
            return withDisks(journal, words, 1);
        } else if (word == "--undo") {
            if (words.size() < 2 || i != 0)
                return failed("--undo verwacht het nummer van een record");
            Arguments undo;
            undo.action = Arguments::Action::Undo;
            undo.undoRecord = words[1];
            if (undo.undoRecord.empty() ||
                undo.undoRecord.find_first_not_of("0123456789") != std::string::npos)
                return failed("--undo verwacht het nummer van een record, niet " + words[1]);
            return withDisks(undo, words, 2);
        } else if (word == "--save" || word == "--load") {
            return rangeArguments(words);
        } else {
            return failed("onbekende optie: " + word);
        }
    }
    if (arguments.disks.size() > kMostDisks)
        return failed("te veel disks: ten hoogste " + std::to_string(kMostDisks));
    if (arguments.readOnly && arguments.disks.empty())
        return failed("--read-only geldt voor de genoemde disks: noem er ten minste een");
    return arguments;
}

std::string usageLine(std::string_view program) {
    const std::string name(program);
    return "gebruik: " + name +
           " [--read-only] [DISK...] | --list | --journal [DISK...] | --undo N [DISK...] | "
           "--save START AANTAL BESTAND DISK | --load BESTAND START DISK [--yes] | --help | "
           "--version";
}

std::string usageText(std::string_view program) {
    const std::string name(program);
    return usageLine(program) +
           "\n"
           "\n"
           "Quintaro Disk Manager: bekijk en bewerk de sectoren van een disk.\n"
           "\n"
           "  " +
           name +
           "                 de drives /dev/hda-hdd en /dev/sda-sdd van deze machine\n"
           "  " +
           name +
           " DISK...         tot 8 disks of disk-images, als hda, hdb, hdc, hdd, sda, ... sdd\n"
           "  --read-only         de genoemde disks alleen lezen; schrijven mislukt dan\n"
           "  --list              de disks en partities van deze machine, en hoe je ze opent\n"
           "  --journal [DISK...] de records van het schrijfjournaal rsk01.jnl; met DISK alleen\n"
           "                      die van de genoemde disks, in dezelfde volgorde als bij de "
           "start\n"
           "  --undo N [DISK...]  zet de sector terug die record N overschreef; met DISK op een\n"
           "                      van de genoemde disks, die record N dan moet kennen\n"
           "  --save START AANTAL BESTAND DISK\n"
           "                      bewaar AANTAL sectoren van DISK vanaf sector START in BESTAND\n"
           "  --load BESTAND START DISK [--yes]\n"
           "                      schrijf BESTAND op DISK vanaf sector START (--yes: zonder "
           "vragen)\n"
           "                      START en AANTAL decimaal, of hexadecimaal met 0x ervoor\n"
           "  --help, --version   deze tekst, het versienummer\n";
}

} // namespace app
