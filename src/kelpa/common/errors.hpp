#pragma once
// Failures travel up as exceptions carrying the runtime's error number; nothing in the
// frame loop catches them. Ending the program is a separate signal that only main catches.
#include <cstdint>
#include <kelpa/common/export.hpp>
#include <stdexcept>
#include <string>
#include <utility>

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

class KELPA_API RuntimeError : public std::runtime_error {
  public:
    // `text` is the whole report's text; `reason` what failed in plain words (the text itself
    // when it says no more).
    RuntimeError(int32_t number, const std::string& text, std::string reason = {})
        : std::runtime_error(text), number_(number),
          reason_(reason.empty() ? text : std::move(reason)) {}
    int32_t number() const noexcept { return number_; }
    const std::string& reason() const noexcept { return reason_; }

  private:
    int32_t number_;
    std::string reason_;
};

// A file that a caller's load could not use: which file, and why in plain words. The number
// is that of the failure underneath (hrFail for a file that cannot be read, hrInvalidData for
// one that is not what it should be, errOverflow...). Nothing is shown and nothing ends: the
// caller decides.
class KELPA_API LoadError : public RuntimeError {
  public:
    // what(): the reason, preceded by "cannot load PATH: " unless it names the path itself.
    LoadError(std::string path, const RuntimeError& cause)
        : RuntimeError(cause.number(), text(path, cause.reason()), cause.reason()),
          path_(std::move(path)) {}
    const std::string& path() const noexcept { return path_; }

  private:
    static std::string text(const std::string& path, const std::string& reason) {
        if (reason.find(path) != std::string::npos) return reason;
        return "cannot load " + path + ": " + reason;
    }
    std::string path_;
};

// The runtime's own texts for the errors the system raises.
KELPA_API std::string errorText(int32_t number);

// The runtime's report of an unhandled failure: "Run-time error 'N':", a blank line, the text;
// a platform code also in hexadecimal.
KELPA_API std::string errorReport(const RuntimeError& e);

// The failure behind a loader's exception as a LoadError for `path`: a RuntimeError keeps its
// number and reason, running out of memory is hrOutOfMemory, anything else hrFail. Call it
// inside a catch block.
[[noreturn]] KELPA_API void raiseLoadError(const std::string& path);

[[noreturn]] KELPA_API void raise(int32_t number);
[[noreturn]] KELPA_API void raisePlatform(int32_t code, const std::string& what);

// "End": stops the program at once, with an exit status, from wherever it is (a window's
// close handler, a file the program cannot start without). Deliberately not a std::exception:
// the program's `catch (const std::exception&)` handlers are for failures, and ending is not
// one, so only main (platform::runReported), which catches it by name, stops it. The core
// raises it only where the program asks for it (setTex, setMesh, a display that cannot be
// opened); a caller's own loads (loadTex, loadMesh) raise LoadError instead.
struct KELPA_API EndProgram {
    int status = 0;
};

} // namespace kelpa
