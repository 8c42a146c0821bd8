// Facts about the running process that the run frame needs from the platform.
#pragma once

#include <string>

namespace kov {

// The full path of the program file: what the platform reports for the
// running process, else argv[0] made absolute, else argv[0] as given.
std::string program_full_path(const char* argv0);

// Ignores the signals a failed write raises where the platform has them (a
// closed pipe, a file grown to the process's file-size limit), so that the
// write fails with an error code the caller handles instead of ending the
// process: a standard error that is a closed pipe is ignored, a table write
// beyond the limit is a write error.
void ignore_write_signals();

}  // namespace kov
