#include "app/number_format.hpp"

#include <kelpa/common/portable.hpp>

#include <algorithm>
#include <vector>

namespace kelpa {

std::string formatAt(std::string_view text, std::string_view pattern) {
    const std::size_t firstAt = pattern.find('@');
    if (firstAt == std::string_view::npos) return std::string(text);
    // Pieces from right to left; a placeholder takes a whole UTF-8 character.
    std::vector<std::string_view> pieces;
    std::size_t end = text.size();
    for (std::size_t p = pattern.size(); p-- > 0;) {
        if (pattern[p] != '@') {
            pieces.push_back(pattern.substr(p, 1));
            continue;
        }
        if (end == 0) {
            pieces.push_back(" ");
        } else {
            std::size_t start = end - 1;
            while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                --start;
            pieces.push_back(text.substr(start, end - start));
            end = start;
        }
        if (p == firstAt && end > 0) pieces.push_back(text.substr(0, end));
    }
    std::string out;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        out += *it;
    return out;
}

std::string formatAt(long long value, std::string_view pattern) {
    return formatAt(std::to_string(value), pattern);
}

std::string singleText(float value) {
    if (value == 0.0f) return "0"; // no "-0"
    char buf[32];
    // The shortest-form rules of %.7G: seven significant digits, trailing zeros dropped,
    // exponent form below 1E-04 and from 1E+07; formatGeneral keeps it free of the locale.
    char* const end = formatGeneral(buf, buf + sizeof buf, value, 7);
    std::string out(buf, end);
    std::replace(out.begin(), out.end(), 'e', 'E');
    return out;
}

} // namespace kelpa
