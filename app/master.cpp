#include "app/master.hpp"

#include "app/field.hpp"
#include "platform/os/services.hpp"
#include "platform/os/video.hpp"

#include <cstdio>
#include <memory>

namespace kelpa {

namespace {
std::unique_ptr<Field>& theField() {
    static std::unique_ptr<Field> f;
    return f;
}
} // namespace

void Main() {
    auto& f = theField();
    if (!f) f = std::make_unique<Field>();
    f->NewGame();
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

int runProgram() {
    int status = 0;
    try {
        Main();
    } catch (const EndProgram& end) {
        status = end.status;
    } catch (const RuntimeError& e) {
        platform::messageBox().show(errorReport(e));
        status = 1;
    } catch (const std::exception& e) {
        platform::messageBox().show(std::string("Run-time error:\n\n") + e.what());
        status = 1;
    }
    // The window goes with the process; nothing of the program runs after this.
    theField().reset();
    platform::shutdownVideo();
    return status;
}

} // namespace kelpa
