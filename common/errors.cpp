/*
 * Turns error numbers into message text and throws them as RuntimeError, with errorText supplying
 * the wording for both raising functions.
 */
#include "common/errors.hpp"

#include <cstdio>

namespace kelpa {

std::string errorText(int32_t number) {
    switch (number) {
    case errInvalidArgument:
        return "Invalid procedure call or argument";
    case errOverflow:
        return "Overflow";
    case errSubscript:
        return "Subscript out of range";
    case errDivisionByZero:
        return "Division by zero";
    case errObjectMissing:
        return "Object variable or With block variable not set";
    default:
        break;
    }
    // The longest result is 27 characters and a terminator; the cast makes -1 print as 0xFFFFFFFF.
    char buf[48];
    std::snprintf(buf, sizeof buf, "Automation error 0x%08X", static_cast<uint32_t>(number));
    return buf;
}

void raise(int32_t number) {
    throw RuntimeError(number, errorText(number));
}

void raisePlatform(int32_t code, const std::string& what) {
    throw RuntimeError(code, errorText(code) + " (" + what + ")");
}

} // namespace kelpa
