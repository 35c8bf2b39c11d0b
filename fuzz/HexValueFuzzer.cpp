// hexValue, and hexText as its inverse, on arbitrary text. Invariants: the value depends only on
// the leading run of hexadecimal digits, is exactly that number while it fits a double's 53
// bits, grows with the run beyond that, and hexText gives the run back in upper case.

#include "editor/NumberText.h"
#include "fuzz/Invariant.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using editor::hexText;
using editor::hexValue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view run = text.substr(0, text.find_first_not_of("0123456789ABCDEFabcdef"));
    const double value = hexValue(text);
    require(sameNumber(value, hexValue(run)), "characters after the digits changed the value");
    require(value >= 0 && !std::isnan(value), "a negative or NaN value");

    if (run.size() <= 13) { // 52 bits: exact in a double and in an unsigned long long
        const std::string digits(run);
        const unsigned long long exact =
            digits.empty() ? 0 : std::strtoull(digits.c_str(), nullptr, 16);
        require(value == static_cast<double>(exact), "the value is not the digits' number");

        std::string upper = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        require(hexText(value) == (upper.empty() ? "0" : upper),
                "hexText does not give the digits back");
    } else { // rounded, but never below the power of 16 that the first digit stands for
        const std::size_t zeros = std::min(run.find_first_not_of('0'), run.size());
        const auto significant = static_cast<int>(std::min<std::size_t>(run.size() - zeros, 400));
        require(significant == 0 || value >= std::ldexp(1.0, 4 * (significant - 1)),
                "a long run of digits gave too small a value");
    }
    return 0;
}
