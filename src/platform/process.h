// Facts about the running process that the run frame needs from the platform.
#pragma once

#include <string>

namespace kov {

// The full path of the program file: what the platform reports for the
// running process, else argv[0] made absolute, else argv[0] as given.
std::string program_full_path(const char* argv0);

// Ignores the broken-pipe signal, so that writing to a standard error that is
// a closed pipe fails quietly instead of ending the process.
void ignore_broken_pipe();

}  // namespace kov
