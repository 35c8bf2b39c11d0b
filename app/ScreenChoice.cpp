#include "app/ScreenChoice.h"

#include "console/terminal/TerminalBackend.h"
#include "console/x11/X11Backend.h"
#include "host/CommandLog.h"
#include "host/ProgramEnd.h"

using console::claimTerminal;
using console::Console;
using console::openTerminalScreen;
using console::openX11Screen;
using console::ScreenBackend;
using console::ScreenEnd;
using console::TerminalDescriptors;
using host::Ending;
using host::endingOfSignal;
using host::endProgram;
using host::sendStandardStreamsToCommandLog;

namespace app {

namespace {

void endProgramForScreen(ScreenEnd why) {
    switch (why.cause) {
    case ScreenEnd::Cause::DisplayLost: endProgram(Ending::DisplayLost);
    case ScreenEnd::Cause::TerminalLost: endProgram(Ending::TerminalLost);
    case ScreenEnd::Cause::Signal: endProgram(endingOfSignal(why.signalNumber));
    }
}

} // namespace

std::unique_ptr<ScreenBackend> openWindowOrTerminal(Console& console, std::string_view title) {
    if (auto window = openX11Screen(console, title, endProgramForScreen)) return window;
    const std::optional<TerminalDescriptors> terminal = claimTerminal();
    if (!terminal) return nullptr;
    sendStandardStreamsToCommandLog();
    return openTerminalScreen(console, *terminal, endProgramForScreen);
}

} // namespace app
