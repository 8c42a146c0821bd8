// The program entry: answers "--version" and "--help" without touching the
// terminal or any table; otherwise builds the machine's console, clock and
// file system and executes one run on them.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console_platform.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "run/command_line.h"
#include "run/run.h"

namespace {

void report_unexpected(kov::ConsolePlatform* console, std::string_view what) {
  const std::string text = "\r\nkoviltra: unexpected failure: " + std::string(what) + "\r\n";
  if (console != nullptr) {
    console->write_error(text.data(), text.size());
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Standard error may be a pipe whose reader has gone, and a table may reach
  // the file-size limit: both are failed writes, not the end of the process.
  kov::ignore_write_signals();

  std::unique_ptr<kov::ConsolePlatform> console;
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // The build passes in its version and commit (KOVILTRA_VERSION, KOVILTRA_COMMIT).
    if (const auto text = kov::information_request(args, KOVILTRA_VERSION, KOVILTRA_COMMIT)) {
      const bool written = std::fwrite(text->data(), 1, text->size(), stdout) == text->size();
      return written && std::fflush(stdout) == 0 ? 0 : 1;
    }

    console = kov::make_system_console();
    std::unique_ptr<kov::Clock> clock = kov::make_system_clock();
    std::unique_ptr<kov::FileSystem> files = kov::make_system_file_system();

    kov::Run run(kov::RunEnvironment{*console, *clock, *files, std::move(args),
                                     kov::program_full_path(argc > 0 ? argv[0] : nullptr)});
    return run.execute();
  } catch (const std::exception& e) {
    // Whatever went wrong, the terminal is given back in a usable state.
    if (console) console->close();
    report_unexpected(console.get(), e.what());
  } catch (...) {
    if (console) console->close();
    report_unexpected(console.get(), "unknown exception");
  }
  return 1;
}
