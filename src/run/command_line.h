// The two requests a command line can make without starting a run:
// "--version" and "--help", each as the only argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kov {

// The version line: "koviltra 1.0.0", followed by " (commit C)" when the
// build was given its commit.
std::string version_text(std::string_view version, std::string_view commit);

// The short usage in Portuguese: what the program does, where to run it,
// //NOALERT and the exit codes.
std::string help_text(std::string_view version_line);

// The text to print on standard output, and then end with exit code 0, when
// the arguments (without the program name) are exactly "--version" or
// exactly "--help". Anything else is a run: no value.
std::optional<std::string> information_request(const std::vector<std::string>& args,
                                               std::string_view version, std::string_view commit);

}  // namespace kov
