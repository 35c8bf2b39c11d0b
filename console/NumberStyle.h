#pragma once

#include <cstdint>
#include <string>

namespace console {

// The text printNumber writes: a blank or "-", then the digits, nothing after them.
std::string numberText(std::int32_t value);
// A real: its magnitude with at most 16 significant digits, trailing zeros dropped, in exponent
// form when its decimal exponent is below -4 or at least 16.
std::string numberText(double value);

} // namespace console
