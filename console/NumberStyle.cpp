/*
 * Formats numbers as a sign position followed by the magnitude, so a negative zero comes out as "
 * 0".
 */
#include "console/NumberStyle.h"

#include <cmath>
#include <cstdio>

namespace console {

std::string numberText(std::int32_t value) {
    // Negating -2147483648 would overflow 32 bits.
    const std::int64_t wide = value;
    const std::string digits = std::to_string(wide < 0 ? -wide : wide);
    return (wide < 0 ? "-" : " ") + digits;
}

std::string numberText(double value) {
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.16g", std::fabs(value));
    return (value < 0 ? "-" : " ") + std::string(digits);
}

} // namespace console
