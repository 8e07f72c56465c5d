#pragma once
// The start routine, and how its ending becomes the exit status.
#include <kelpa/common/errors.hpp>

namespace kelpa {

// Creates the one window and runs it; returns only by ending the program.
void Main();

// Runs Main and turns its ending into the process's exit status: 0 or the status of an
// ended program, 1 after an unhandled failure has been reported.
int runProgram();

} // namespace kelpa
