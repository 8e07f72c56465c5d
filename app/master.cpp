#include "app/master.hpp"

#include "app/field.hpp"
#include <kelpa/platform/os/services.hpp>
#include <kelpa/platform/os/video.hpp>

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

int runProgram() {
    const int status = platform::runReported(Main);
    // The window goes with the process; nothing of the program runs after this.
    theField().reset();
    platform::shutdownVideo();
    return status;
}

} // namespace kelpa
