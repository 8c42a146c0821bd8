// A file system layer for tests that records what passes through it: every
// operation with the file it concerns, and for each write the bytes the layer
// beneath accepted. From that record a test can name every operation of a
// run (which table, which read) and rebuild what a file could hold had the
// power gone at any point of the run.
//
//   RecordingFileSystem rec(r.faults());
//   r.use_files(rec);
//   r.run();
//   for (std::size_t n = 0; n <= rec.events().size(); ++n)
//     for (const std::string& image : crash_images(before, rec.events(), "s_ss.dbf", n))
//       ...  // image is what s_ss.dbf may hold after losing power at point n
//
// The power-loss model: a write that a later successful device flush of the
// same file covers is on the device. Every other write may be lost, and a
// write that spans several device sectors may be lost in part: each sector it
// touches survives or not on its own, in any combination, whatever the order
// of the writes (the device may reorder what it was not told to flush). A
// write within one sector is all or nothing: a sector is written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "support/fault_file_system.h"

namespace kov::test {

struct FsEvent {
  FsOp op = FsOp::Open;
  std::string file;          // the name as the run gave it
  std::uint64_t offset = 0;  // reads and writes
  std::size_t length = 0;    // reads and writes: the bytes asked for
  std::size_t moved = 0;     // reads and writes: the bytes the layer beneath moved
  std::string bytes;         // writes: the bytes that reached the layer beneath
  bool ok = true;            // the layer beneath reported success
  int os_code = 0;           // its code when it did not
};

class RecordingFileSystem final : public FileSystemWrapper {
 public:
  explicit RecordingFileSystem(FileSystem& inner) : FileSystemWrapper(inner) {}

  bool present(const std::string& pattern) override;
  bool is_file(const std::string& name) override;
  Status open(const std::string& name, FileAccess access, FileShare share,
              std::unique_ptr<File>& out) override;
  Status append(const std::string& name, std::string_view bytes) override;

  const std::vector<FsEvent>& events() const { return events_; }
  // Called with each operation once it is done (to hold a run at a chosen
  // instant, say).
  std::function<void(const FsEvent&)> on_event;
  // Used by the files this layer hands out.
  void note(FsEvent event) {
    events_.push_back(std::move(event));
    if (on_event) on_event(events_.back());
  }

 protected:
  std::unique_ptr<File> wrap(const std::string& name, std::unique_ptr<File> file) override;

 private:
  std::vector<FsEvent> events_;
};

inline constexpr std::size_t kSectorSize = 512;

// Every content the file may have on the device after losing power right
// after the first `upto` events, given its content before the run; each
// distinct content once, in no particular order. Fails the calling test (and
// returns what it has) when the unflushed writes are too many to enumerate.
std::vector<std::string> crash_images(const std::string& before, const std::vector<FsEvent>& events,
                                      const std::string& file, std::size_t upto,
                                      std::size_t sector = kSectorSize);

// True when `image` differs from `before` only inside [offset, offset+width)
// and each byte that differs there is the byte of `after` (the content the
// update means to leave): no byte outside the field changed, and no byte of
// the field holds anything but its old or its new value.
bool only_field_bytes_changed(std::string_view before, std::string_view after,
                              std::string_view image, std::size_t offset, std::size_t width);

}  // namespace kov::test
