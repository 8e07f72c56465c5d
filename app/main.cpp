/*
 * Hands over to runProgram, whose result becomes the exit status.
 */
#include "app/master.hpp"

int main() {
    return kelpa::runProgram();
}
