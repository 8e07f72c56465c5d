#pragma once
// Failures travel up as exceptions carrying the runtime's error number; nothing in the
// frame loop catches them. Ending the program is a separate signal that only main catches.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelpa {

enum ErrorNumber : int32_t {
    errOverflow = 6,
    errSubscript = 9,
    errDivisionByZero = 11,
    errInvalidArgument = 5, // "Invalid procedure call or argument"
    errObjectMissing = 91,  // "Object variable or With block variable not set"
};

// Platform failures carry the platform's result code (an HRESULT-like negative number).
enum PlatformCode : int32_t {
    hrFail = static_cast<int32_t>(0x80004005),
    hrOutOfMemory = static_cast<int32_t>(0x8007000E),
    hrDeviceLost = static_cast<int32_t>(0x88760868),
    hrNotAvailable = static_cast<int32_t>(0x8876086A),
    hrInvalidCall = static_cast<int32_t>(0x8876086C),
    hrInvalidData = static_cast<int32_t>(0x88760B59),
};

class RuntimeError : public std::runtime_error {
  public:
    RuntimeError(int32_t number, const std::string& text)
        : std::runtime_error(text), number_(number) {}
    int32_t number() const noexcept { return number_; }

  private:
    int32_t number_;
};

// The runtime's own texts for the errors the system raises.
std::string errorText(int32_t number);

// The runtime's report of an unhandled failure: "Run-time error 'N':", a blank line, the text;
// a platform code also in hexadecimal.
std::string errorReport(const RuntimeError& e);

[[noreturn]] void raise(int32_t number);
[[noreturn]] void raisePlatform(int32_t code, const std::string& what);

// "End": stops the program at once. Deliberately not a std::exception, so that only
// main, which catches it by name, can stop it.
struct EndProgram {
    int status = 0;
};

} // namespace kelpa
