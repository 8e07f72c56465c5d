#pragma once
// Number-to-text conversions of the status line.
#include <string>
#include <string_view>

namespace kelpa {

// The "@" format: each "@" takes one character of the text, filled from the right, a space
// where the text has run out; other pattern characters stay as they are. Text longer than
// the placeholders is shown whole, its surplus before the first "@".
std::string formatAt(std::string_view text, std::string_view pattern);
std::string formatAt(long long value, std::string_view pattern);

// A single-precision value as text with up to seven significant digits: no padding, no
// trailing zeros, "0." before a fraction below 1, and the exponent form ("1.234568E+07",
// "1E-05") only where the decimal exponent is below -4 or at least 7.
std::string singleText(float value);

} // namespace kelpa
