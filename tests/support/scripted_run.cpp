/*
 * Executes a whole run in-process on a temporary directory with scripted input. By default file
 * calls pass through the fault layer, then the directory layer, which resolves relative names and
 * counts opens, and last the system file system. Each time the run idles, the console takes the
 * next step, which may queue more input. Another file system has to be set before the run object
 * is first built, because that object is bound to the one chosen then.
 */
#include "support/scripted_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <utility>

namespace kov::test {

DirectoryFileSystem::DirectoryFileSystem(FileSystem& inner, std::string directory)
    : FileSystemWrapper(inner), directory_(std::move(directory)) {}

std::string DirectoryFileSystem::resolve(const std::string& name) const {
  if (!name.empty() && name.front() == '/') return name;
  return directory_ + "/" + name;
}

bool DirectoryFileSystem::present(const std::string& pattern) {
  if (observer) observer("present", pattern);
  return FileSystemWrapper::present(resolve(pattern));
}

bool DirectoryFileSystem::is_file(const std::string& name) {
  if (observer) observer("is_file", name);
  return FileSystemWrapper::is_file(resolve(name));
}

Status DirectoryFileSystem::open(const std::string& name, FileAccess access, FileShare share,
                                 std::unique_ptr<File>& out) {
  if (observer) observer("open", name);
  // Counted under the name as given, so a relative name and its absolute form have separate
  // counts.
  ++open_counts_[name];
  opened_.push_back(name);
  return FileSystemWrapper::open(resolve(name), access, share, out);
}

Status DirectoryFileSystem::append(const std::string& name, std::string_view bytes) {
  if (observer) observer("append", name);
  return FileSystemWrapper::append(resolve(name), bytes);
}

int DirectoryFileSystem::opens(const std::string& name) const {
  const auto it = open_counts_.find(name);
  return it == open_counts_.end() ? 0 : it->second;
}

void WaitingConsole::idle(int ms) {
  ++idles;
  // One step per pause; the index moves on before the step is called, so an idle inside a step
  // gets the following one.
  if (next_step < steps.size()) {
    // A copy is called: a step may add further steps, which may move the
    // list while the step runs.
    const std::function<void()> step = steps[next_step++];
    step();
  } else {
    constexpr std::int64_t kPatienceMs = 3'600'000;
    // Pauses that ran a step are not added: with pauses of 100 ms, the limit falls on the 36,000th
    // one without a step.
    idle_ms += ms;
    if (idle_ms >= kPatienceMs) {
      ADD_FAILURE() << "the run waits for input that the test never gives";
      idle_ms = 0;
      raise_break();
    }
  }
  ScriptedConsole::idle(ms);
}

ScriptedRun::ScriptedRun(int rows, int cols) : ScriptedRun(make_system_file_system(), rows, cols) {}

ScriptedRun::ScriptedRun(std::unique_ptr<FileSystem> system, int rows, int cols)
    : console_(clock_, rows, cols),
      system_fs_(std::move(system)),
      directory_fs_(*system_fs_, dir_.path()),
      faults_(directory_fs_) {}

// Members go in reverse order of declaration, so run_ is destroyed first, while the console, clock
// and file layers it was given still exist.
ScriptedRun::~ScriptedRun() = default;

void ScriptedRun::put(std::string_view name, const DbfBuilder& table) {
  table.write(dir_.file(name));
}

void ScriptedRun::put_bytes(std::string_view name, std::string_view bytes) {
  write_file(dir_.file(name), bytes);
}

void ScriptedRun::remove(std::string_view name) { std::remove(dir_.file(name).c_str()); }

std::string ScriptedRun::bytes(std::string_view name) const { return read_file(dir_.file(name)); }

bool ScriptedRun::exists(std::string_view name) const {
  struct stat st {};
  return ::stat(dir_.file(name).c_str(), &st) == 0;
}

void ScriptedRun::keys(const std::vector<InputEvent>& events) {
  keys_given_ = true;
  console_.type(events);
}

void ScriptedRun::on_wait(std::function<void()> step) { console_.steps.push_back(std::move(step)); }

void ScriptedRun::keys_at(std::int64_t at_ms, const std::vector<InputEvent>& events) {
  keys_given_ = true;
  console_.type_at(at_ms, events);
}

Run& ScriptedRun::prepare() {
  if (!run_) {
    run_ =
        std::make_unique<Run>(RunEnvironment{console_, clock_, *files_, args, "/opt/nuv/koviltra"});
  }
  return *run_;
}

int ScriptedRun::run() {
  EXPECT_FALSE(executed_) << "a ScriptedRun executes once";
  executed_ = true;
  // Adding steps with on_wait does not count as giving input, so a run with steps alone still
  // starts with two Enters.
  if (!keys_given_) console_.type({keys::enter(), keys::enter()});
  return prepare().execute();
}

}  // namespace kov::test
