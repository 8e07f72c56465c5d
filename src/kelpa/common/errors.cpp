/*
 * Maps error numbers to message text and throws them as exceptions. Both raise and raisePlatform
 * wrap errorText in a RuntimeError. A loader's catch block passes the exception in flight through
 * raiseLoadError to attach a path, and errorReport formats a caught one for display.
 */
#include <kelpa/common/errors.hpp>

#include <cstdio>
#include <exception>
#include <new>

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
    char buf[48];
    // The unsigned cast prints a negative code as its bit pattern: -2147467259 gives 0x80004005.
    std::snprintf(buf, sizeof buf, "Automation error 0x%08X", static_cast<uint32_t>(number));
    return buf;
}

std::string errorReport(const RuntimeError& e) {
    char number[48];
    if (e.number() < 0)
        std::snprintf(number, sizeof number, "%d (%08X)", e.number(),
                      static_cast<unsigned>(e.number()));
    else
        std::snprintf(number, sizeof number, "%d", e.number());
    return std::string("Run-time error '") + number + "':\n\n" + e.what();
}

void raiseLoadError(const std::string& path) {
    try {
        // Rethrows the current exception so the handlers can sort it by type; with none in flight
        // this ends in std::terminate. Derived types must come first, or a LoadError would be
        // wrapped again. EndProgram matches no handler and passes through.
        throw;
    } catch (const LoadError&) {
        throw;
    } catch (const RuntimeError& e) {
        throw LoadError(path, e);
    } catch (const std::bad_alloc&) {
        throw LoadError(path,
                        RuntimeError(hrOutOfMemory, errorText(hrOutOfMemory), "out of memory"));
    } catch (const std::exception& e) {
        throw LoadError(path, RuntimeError(hrFail, e.what()));
    }
}

void raise(int32_t number) {
    throw RuntimeError(number, errorText(number));
}

void raisePlatform(int32_t code, const std::string& what) {
    throw RuntimeError(code, errorText(code) + " (" + what + ")", what);
}

} // namespace kelpa
