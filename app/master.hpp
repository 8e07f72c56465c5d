#pragma once
// The start routine and the runtime's report of an unhandled failure.
#include "common/errors.hpp"

#include <string>

namespace kelpa {

// Creates the one window and runs it; returns only by ending the program.
void Main();

// The runtime's text for an unhandled failure.
std::string errorReport(const RuntimeError& e);

// Runs Main and turns its ending into the process's exit status: 0 or the status of an
// ended program, 1 after an unhandled failure has been reported.
int runProgram();

} // namespace kelpa
