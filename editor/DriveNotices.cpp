#include "editor/Editor.h"
#include "editor/Notice.h"

#include <cstdio>
#include <string>

namespace editor {

namespace {

// Without root every probe and every read fails the way a missing drive does, so that is the
// one thing to say then.
constexpr const char* kRootNeeded =
    " Disks lezen en schrijven kan alleen met root-rechten: start qdm als root (bijv. met sudo).";

} // namespace

void sayWhenNotRoot(const EditorState& state, std::string_view title) {
    if (state.asRoot) return;
    std::fprintf(stderr,
                 "%s: disks lezen en schrijven kan alleen met root-rechten; start het als root "
                 "(bijvoorbeeld met sudo)\n",
                 std::string(title).c_str());
}

void showRootNotice(EditorState& state) {
    if (!state.asRoot) showNotice(state, kRootNeeded, NoticeKind::Warning);
}

void showUnansweredDriveNotice(EditorState& state) {
    const std::string name = deviceName(state);
    if (name == state.probedDevice) return;
    if (!state.asRoot) {
        showNotice(state, kRootNeeded, NoticeKind::Warning);
        return;
    }
    showNotice(state,
               " Geen drive " + name + ": /dev/" + name +
                   " bestaat niet of antwoordt niet. Kies een andere drive met h/s en a-d.",
               NoticeKind::Warning);
}

} // namespace editor
