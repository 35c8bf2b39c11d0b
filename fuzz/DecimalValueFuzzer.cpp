// decimalValue on arbitrary text. Invariants: leading blanks change nothing, nor does a comma
// after the text, which no number goes on with; the radix forms give a whole number within the
// signed 64-bit range; elsewhere "d" and "e" read alike.

#include "editor/NumberText.h"
#include "fuzz/Invariant.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using editor::decimalValue;

namespace {

bool isRadixForm(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    return text.size() >= 2 && text[0] == '&' &&
           std::string_view("HhOoBb").find(text[1]) != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double value = decimalValue(text);
    require(sameNumber(value, decimalValue("  " + text)), "leading blanks changed the value");
    require(sameNumber(value, decimalValue(text + ",")), "a comma after the number changed it");

    if (isRadixForm(text)) {
        // The largest 64-bit integers round up to 2^63 as doubles.
        require(std::isfinite(value) && value == std::trunc(value) &&
                    std::fabs(value) <= 9223372036854775808.0,
                "a radix form gave no 64-bit whole number");
    } else {
        std::string swapped = text;
        for (char& c : swapped) {
            if (c == 'd') c = 'e';
            if (c == 'D') c = 'E';
        }
        require(sameNumber(value, decimalValue(swapped)), "\"d\" and \"e\" read differently");
    }
    return 0;
}
