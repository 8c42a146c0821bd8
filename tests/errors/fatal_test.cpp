/*
 * Checks the report made for an unrecoverable error, as text on standard error and as an entry
 * added to a log. Each test sets up settings, clock and open call levels, runs fail() inside
 * fatal_code_of to get the error code back, then compares the text written. The first tests use
 * the fixture's file system, whose files map shows the log's contents and whose mode can make
 * writing fail. The last ones run a second reporter over the real file system in a temporary
 * directory.
 */
#include "errors/fatal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "errors_fixture.h"

namespace kov {
namespace {

using testing_errors::ErrorsFixture;
using testing_errors::LogFileSystem;

// Closes every log entry and never appears on standard error. Being a std::string, it also lets
// the joined literals before it be added with +.
const std::string kDashes(72, '-');

using FatalReporterTest = ErrorsFixture;

TEST_F(FatalReporterTest, WritesHeadingAndTraceToStandardErrorAndAppendsTheLog) {
  settings.log.log_info = "build 7";
  // Text already in the log must survive in front of the new entry, so a reporter that truncated
  // the file would fail here.
  fs.files["pq_out.log"] = "earlier report\n";
  // Levels are opened outermost first but reported innermost first: DBCOMMITALL, opened last,
  // heads the trace. Opened without a module or line, it prints as (0) with no "in" part.
  CallScope procedure(control, "KOVILTRA", "koviltra", 65535);
  CallScope operation(control, "DBCOMMITALL");

  EXPECT_EQ(fatal_code_of([&] { fatal.fail(10001, "Can't allocate console"); }), 10001u);

  // Standard error wraps the heading in \r\n and ends the trace lines with \n. The log below uses
  // \n throughout and adds the application, time and info lines.
  EXPECT_EQ(stderr_bytes(),
            "\r\nUnrecoverable error 10001: Can't allocate console\r\n"
            "Called from DBCOMMITALL(0)\n"
            "Called from KOVILTRA(65535) in koviltra\n");
  EXPECT_EQ(log(),
            "earlier report\n"
            "Application Internal Error - /opt/nuv/koviltra\n"
            "Terminated at: 2026.03.07 09:05:02\n"
            "Info: build 7\n"
            "Unrecoverable error 10001: Can't allocate console\n"
            "Called from DBCOMMITALL(0)\n"
            "Called from KOVILTRA(65535) in koviltra\n" +
                kDashes + "\n");
  // The report ends the run; the levels it listed are still the run's.
  EXPECT_EQ(control.levels().size(), 2u);
}

TEST_F(FatalReporterTest, WithoutLevelsOrInfoThereAreNoSuchLines) {
  clock.set_local_time(LocalTime{1999, 12, 31, 23, 59, 59});
  EXPECT_EQ(fatal_code_of([&] { fatal.fail(9002, "No ERRORBLOCK() for error"); }), 9002u);
  EXPECT_EQ(stderr_bytes(), "\r\nUnrecoverable error 9002: No ERRORBLOCK() for error\r\n");
  EXPECT_EQ(log(),
            "Application Internal Error - /opt/nuv/koviltra\n"
            "Terminated at: 1999.12.31 23:59:59\n"
            "Unrecoverable error 9002: No ERRORBLOCK() for error\n" +
                kDashes + "\n");
}

TEST_F(FatalReporterTest, TheLogGoesToTheConfiguredName) {
  settings.log.log_name = "other.log";
  EXPECT_EQ(fatal_code_of([&] { fatal.fail(9001, "Error recovery failure"); }), 9001u);
  EXPECT_EQ(fs.files.count("pq_out.log"), 0u);
  // Indexing the map creates an empty entry if the log is missing, so the search then finds
  // nothing and the check fails cleanly.
  EXPECT_NE(fs.files["other.log"].find("Unrecoverable error 9001: Error recovery failure\n"),
            std::string::npos);
}

// A log that cannot be written must not keep the report from standard error,
// nor the process from ending.
TEST_F(FatalReporterTest, ALogThatCannotBeWrittenStillGivesTheStandardErrorReport) {
  for (LogFileSystem::Mode mode : {LogFileSystem::Mode::Refuse, LogFileSystem::Mode::Throw}) {
    fs.mode = mode;
    // Standard error accumulates over both passes, so each pass compares only what follows this
    // offset.
    const std::size_t before = stderr_bytes().size();
    CallScope procedure(control, "KOVILTRA", "koviltra", 49);
    EXPECT_EQ(fatal_code_of([&] { fatal.fail(9003, "Too many recursive error handler calls"); }),
              9003u);
    EXPECT_EQ(stderr_bytes().substr(before),
              "\r\nUnrecoverable error 9003: Too many recursive error handler calls\r\n"
              "Called from KOVILTRA(49) in koviltra\n");
    EXPECT_TRUE(fs.files.empty());
  }
  // One append attempt per mode: a failed write is not tried again.
  EXPECT_EQ(fs.append_calls, 2);
}

// The same report through the real file system: the log is created, then
// appended to; a log whose directory cannot hold it changes nothing on
// standard error.
class FatalReporterOnDiskTest : public ErrorsFixture {
 protected:
  FatalReporterOnDiskTest() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      auto candidate =
          std::filesystem::temp_directory_path() / ("kov_fatal_" + std::to_string(random()));
      // create_directory returns false if the name already exists, and another random number is
      // tried. dir_ is set only for a directory created here, so the destructor removes nothing
      // else.
      if (std::filesystem::create_directory(candidate)) dir_ = candidate;
    }
    if (dir_.empty()) ADD_FAILURE() << "no temporary directory";
  }
  ~FatalReporterOnDiskTest() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  static std::string read(const std::filesystem::path& file) {
    // Binary mode keeps line endings as written. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
  std::unique_ptr<FileSystem> disk_ = make_system_file_system();
  // Must stay declared after disk_, which it dereferences while being built. The tests set
  // log_name after this construction, so the reporter has to see later changes to settings.log.
  FatalReporter on_disk_{screen, clock, *disk_, control, settings.log, "/opt/nuv/koviltra"};
};

TEST_F(FatalReporterOnDiskTest, CreatesTheLogAndAppendsToIt) {
  settings.log.log_name = (dir_ / "pq_out.log").string();
  const std::string one =
      "Application Internal Error - /opt/nuv/koviltra\n"
      "Terminated at: 2026.03.07 09:05:02\n"
      "Unrecoverable error 9002: No ERRORBLOCK() for error\n" +
      kDashes + "\n";
  EXPECT_EQ(fatal_code_of([&] { on_disk_.fail(9002, "No ERRORBLOCK() for error"); }), 9002u);
  EXPECT_EQ(read(settings.log.log_name), one);
  EXPECT_EQ(fatal_code_of([&] { on_disk_.fail(9002, "No ERRORBLOCK() for error"); }), 9002u);
  // Both entries are identical because the fixture's clock stands still between the two calls.
  EXPECT_EQ(read(settings.log.log_name), one + one);
}

TEST_F(FatalReporterOnDiskTest, ALogInADirectoryThatCannotBeWrittenStillReportsOnStandardError) {
  // A regular file where the directory should be: no user can create the log.
  { std::ofstream(dir_ / "plain") << "x"; }
  settings.log.log_name = (dir_ / "plain" / "pq_out.log").string();
  CallScope procedure(control, "KOVILTRA", "koviltra", 50);
  EXPECT_EQ(fatal_code_of([&] { on_disk_.fail(9001, "Error recovery failure"); }), 9001u);
  EXPECT_EQ(stderr_bytes(),
            "\r\nUnrecoverable error 9001: Error recovery failure\r\n"
            "Called from KOVILTRA(50) in koviltra\n");
  EXPECT_EQ(read(dir_ / "plain"), "x");
}

}  // namespace
}  // namespace kov
