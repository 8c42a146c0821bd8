// A whole run executed in-process on scripted platforms: a scripted console
// and clock, and the real file system rooted at a fresh temporary directory
// (the run's working directory), behind a fault-injecting layer.
//
//   ScriptedRun r;
//   r.put("s_ctr.dbf", control_table("202608", "0FFFF"));
//   r.put("s_ss.dbf", settings_table());
//   EXPECT_EQ(r.run(), 0);                       // two Enters unless keys() said otherwise
//   EXPECT_EQ(r.row(14), "Finalizado com SUCESSO");
//   EXPECT_EQ(r.bytes("s_ss.dbf"), expected);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console_platform.h"
#include "platform/file_system.h"
#include "run/run.h"
#include "support/dbf_builder.h"
#include "support/fault_file_system.h"
#include "support/scripted_console.h"

namespace kov::test {

// The file system seen from a working directory: relative names are taken
// relative to it, so a run can work on a temporary directory without
// changing the process's own working directory. An observer sees every call
// before it is made.
class DirectoryFileSystem final : public FileSystemWrapper {
 public:
  DirectoryFileSystem(FileSystem& inner, std::string directory);

  bool present(const std::string& pattern) override;
  bool is_file(const std::string& name) override;
  Status open(const std::string& name, FileAccess access, FileShare share,
              std::unique_ptr<File>& out) override;
  Status append(const std::string& name, std::string_view bytes) override;

  // Called with the operation ("present", "is_file", "open", "append") and
  // the name as the run gave it, before the call is made.
  std::function<void(std::string_view operation, const std::string& name)> observer;
  // How many times a name was opened (successfully or not).
  int opens(const std::string& name) const;
  // Every name opened, in order.
  const std::vector<std::string>& opened() const { return opened_; }

 private:
  std::string resolve(const std::string& name) const;

  std::string directory_;
  std::map<std::string, int> open_counts_;
  std::vector<std::string> opened_;
};

// The scripted console of a harness run: every time the run idles waiting
// for input that has not come, the next scripted step runs (it looks at the
// screen and types what the operator would). A run that waits with no step
// left is cancelled after an hour of virtual time, and the test fails.
class WaitingConsole final : public ScriptedConsole {
 public:
  using ScriptedConsole::ScriptedConsole;
  void idle(int ms) override;

  std::vector<std::function<void()>> steps;
  std::size_t next_step = 0;
  int idles = 0;             // every idle pause of the run
  std::int64_t idle_ms = 0;  // time idled with no step left
};

class ScriptedRun {
 public:
  explicit ScriptedRun(int rows = 25, int cols = 80);
  // Over this system file system (one built over overridden system calls,
  // say) instead of the default one.
  explicit ScriptedRun(std::unique_ptr<FileSystem> system, int rows = 25, int cols = 80);
  ~ScriptedRun();
  ScriptedRun(const ScriptedRun&) = delete;
  ScriptedRun& operator=(const ScriptedRun&) = delete;

  // --- the working directory ---
  const std::string& dir() const { return dir_.path(); }
  std::string path(std::string_view name) const { return dir_.file(name); }
  void put(std::string_view name, const DbfBuilder& table);
  void put_bytes(std::string_view name, std::string_view bytes);
  void remove(std::string_view name);
  // The file's bytes, empty when it does not exist.
  std::string bytes(std::string_view name) const;
  bool exists(std::string_view name) const;

  // --- input ---
  // Replaces the default input (two Enters) with these events, available at
  // once (an empty list: no input at all).
  void keys(const std::vector<InputEvent>& events);
  // Adds events that arrive once the virtual clock has reached at_ms (also
  // replaces the default input).
  void keys_at(std::int64_t at_ms, const std::vector<InputEvent>& events);
  // A step for the next time the run waits with no input left: it looks at
  // the screen and types (or raises the break) as an operator would.
  void on_wait(std::function<void()> step);
  // Process arguments, without the program name.
  std::vector<std::string> args;

  // --- the run ---
  // Builds the run object without executing it (for tests of single
  // operations on a run's tables and variables); run() uses the same object.
  Run& prepare();
  // Executes the run; returns its exit code. Once per object.
  int run();

  // Makes the run use another file system (a wrapper around faults(), say).
  void use_files(FileSystem& files) { files_ = &files; }

  ScriptedConsole& console() { return console_; }
  const ScriptedConsole& console() const { return console_; }
  ScriptedClock& clock() { return clock_; }
  DirectoryFileSystem& files() { return directory_fs_; }
  FaultFileSystem& faults() { return faults_; }
  // The run object after prepare() or run() (for state such as the
  // network-error flag).
  Run& last_run() { return *run_; }
  // Destroys the run object as the process's exit would: files that the run
  // left open (after an unrecoverable failure, or a close that could not
  // write) are released without writing anything.
  void end_process() { run_.reset(); }

  // --- results ---
  // A row of the console as UTF-8, trailing blanks removed.
  std::string row(int r) const { return console_.row_text(r); }
  const std::string& stderr_bytes() const { return console_.stderr_bytes(); }
  const std::vector<ScriptedConsole::Tone>& tones() const { return console_.tones(); }
  // How many idle pauses the run made waiting for input.
  int idles() const { return console_.idles; }

 private:
  TempDir dir_;
  ScriptedClock clock_;
  WaitingConsole console_;
  std::unique_ptr<FileSystem> system_fs_;
  DirectoryFileSystem directory_fs_;
  FaultFileSystem faults_;
  FileSystem* files_ = &faults_;
  bool keys_given_ = false;
  bool executed_ = false;
  std::unique_ptr<Run> run_;
};

}  // namespace kov::test
