/*
 * Records file operations as they pass through a wrapping layer, then replays the recorded writes
 * to work out what a file could hold after a power loss. The layer forwards each call first and
 * notes the result afterwards, and wrap() gives opened files a recorder that adds to the same
 * event list, so the list keeps the order in which operations finished. crash_images() reads a
 * prefix of that list, and only_field_bytes_changed() judges a single image.
 */
#include "support/crash_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kov::test {

namespace {

// Holds a reference to the layer that created it, so that layer must outlive the file. The caller
// gets the inner file's status and count unchanged; only the recorded event is adjusted.
class RecordingFile final : public FileWrapper {
 public:
  RecordingFile(RecordingFileSystem& fs, std::string name, std::unique_ptr<File> inner)
      : FileWrapper(std::move(inner)), fs_(fs), name_(std::move(name)) {}

  Status read_at(std::uint64_t offset, void* buffer, std::size_t length,
                 std::size_t& moved) override {
    const Status s = target().read_at(offset, buffer, length, moved);
    FsEvent e = event(FsOp::Read, s);
    e.offset = offset;
    e.length = length;
    e.moved = moved;
    // A short read counts as not ok in the record even when the layer beneath reported success, so
    // ok can be false with no error code.
    e.ok = s.ok() && moved == length;
    fs_.note(std::move(e));
    return s;
  }

  Status write_at(std::uint64_t offset, const void* buffer, std::size_t length,
                  std::size_t& moved) override {
    const Status s = target().write_at(offset, buffer, length, moved);
    FsEvent e = event(FsOp::Write, s);
    e.offset = offset;
    e.length = length;
    // The cap keeps the copy on the next line inside the caller's buffer if the layer beneath
    // reports more than was asked for.
    e.moved = std::min(moved, length);
    e.bytes.assign(static_cast<const char*>(buffer), e.moved);
    e.ok = s.ok() && moved == length;
    fs_.note(std::move(e));
    return s;
  }

  Status length(std::uint64_t& out) override { return note(FsOp::Length, target().length(out)); }
  Status sync() override { return note(FsOp::Sync, target().sync()); }
  Status close() override { return note(FsOp::Close, target().close()); }

 private:
  FsEvent event(FsOp op, Status s) const {
    FsEvent e;
    e.op = op;
    e.file = name_;
    e.ok = s.ok();
    e.os_code = s.os_code();
    return e;
  }
  Status note(FsOp op, Status s) {
    fs_.note(event(op, s));
    return s;
  }

  RecordingFileSystem& fs_;
  std::string name_;
};

// One sector's worth of one unflushed write.
struct Piece {
  std::uint64_t offset;
  std::string bytes;
};

// Grows the image when the write ends past its end and fills any gap with zero bytes: 4 bytes at
// offset 20 turn a 10-byte image into 24 bytes, with 10 to 19 zero. It never shrinks the image.
void put(std::string& image, std::uint64_t offset, std::string_view bytes) {
  const auto at = static_cast<std::size_t>(offset);
  if (image.size() < at + bytes.size()) image.resize(at + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

bool RecordingFileSystem::present(const std::string& pattern) {
  const bool found = FileSystemWrapper::present(pattern);
  FsEvent e;
  // The answer itself is not recorded: ok keeps its default of true even when nothing was found.
  // The same holds for is_file().
  e.op = FsOp::Present;
  e.file = pattern;
  note(std::move(e));
  return found;
}

bool RecordingFileSystem::is_file(const std::string& name) {
  const bool found = FileSystemWrapper::is_file(name);
  FsEvent e;
  e.op = FsOp::IsFile;
  e.file = name;
  note(std::move(e));
  return found;
}

Status RecordingFileSystem::open(const std::string& name, FileAccess access, FileShare share,
                                 std::unique_ptr<File>& out) {
  const Status s = FileSystemWrapper::open(name, access, share, out);
  FsEvent e;
  e.op = FsOp::Open;
  e.file = name;
  e.ok = s.ok();
  e.os_code = s.os_code();
  note(std::move(e));
  return s;
}

std::unique_ptr<File> RecordingFileSystem::wrap(const std::string& name,
                                                std::unique_ptr<File> file) {
  return std::make_unique<RecordingFile>(*this, name, std::move(file));
}

Status RecordingFileSystem::append(const std::string& name, std::string_view bytes) {
  const Status s = FileSystemWrapper::append(name, bytes);
  FsEvent e;
  e.op = FsOp::Append;
  e.file = name;
  e.bytes = std::string(bytes);
  e.ok = s.ok();
  e.os_code = s.os_code();
  note(std::move(e));
  return s;
}

std::vector<std::string> crash_images(const std::string& before, const std::vector<FsEvent>& events,
                                      const std::string& file, std::size_t upto,
                                      std::size_t sector) {
  upto = std::min(upto, events.size());
  // What the device surely holds: every write up to the last flush that
  // succeeded. The writes after it are pending.
  std::string durable = before;
  std::vector<const FsEvent*> pending;
  for (std::size_t i = 0; i < upto; ++i) {
    const FsEvent& e = events[i];
    if (e.file != file) continue;
    // Uses the bytes that were accepted, so a short write counts for the part that got through.
    // Append events are not replayed.
    if (e.op == FsOp::Write && !e.bytes.empty()) {
      pending.push_back(&e);
    } else if (e.op == FsOp::Sync && e.ok) {
      // A failed sync never gets here, so its writes stay pending until a later sync succeeds.
      for (const FsEvent* w : pending) put(durable, w->offset, w->bytes);
      pending.clear();
    }
  }
  // Each pending write cut at the sector boundaries it crosses.
  std::vector<Piece> pieces;
  for (const FsEvent* w : pending) {
    std::uint64_t at = w->offset;
    std::size_t done = 0;
    while (done < w->bytes.size()) {
      // With 512-byte sectors, 20 bytes at offset 505 give a piece of 7 up to 512 and one of 13
      // from there. The sector size must not be zero.
      const std::uint64_t sector_end = (at / sector + 1) * sector;
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(sector_end - at, w->bytes.size() - done));
      pieces.push_back(Piece{at, w->bytes.substr(done, n)});
      at += n;
      done += n;
    }
  }
  // Sixteen pieces already mean 65,536 images. Beyond that the test fails, and only the first
  // sixteen pieces are used.
  constexpr std::size_t kMostPieces = 16;
  if (pieces.size() > kMostPieces) {
    ADD_FAILURE() << pieces.size() << " unflushed sector writes of " << file
                  << " are too many to enumerate";
    pieces.resize(kMostPieces);
  }
  // Every subset of the pieces survives, applied in the order written.
  std::set<std::string> images;
  // With nothing pending this is 1, and the single image is the durable content.
  const std::uint64_t combinations = std::uint64_t{1} << pieces.size();
  for (std::uint64_t mask = 0; mask < combinations; ++mask) {
    std::string image = durable;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (mask & (std::uint64_t{1} << i)) put(image, pieces[i].offset, pieces[i].bytes);
    }
    // The set merges equal images, which arise when a piece writes bytes that were already there.
    images.insert(std::move(image));
  }
  return std::vector<std::string>(images.begin(), images.end());
}

bool only_field_bytes_changed(std::string_view before, std::string_view after,
                              std::string_view image, std::size_t offset, std::size_t width) {
  if (image.size() != before.size() || after.size() != before.size()) return false;
  for (std::size_t i = 0; i < image.size(); ++i) {
    // An old byte passes anywhere, so a half-written field is accepted: with "AB" before and "CD"
    // after, "CB" passes and "XB" does not.
    if (image[i] == before[i]) continue;
    if (i < offset || i >= offset + width || image[i] != after[i]) return false;
  }
  return true;
}

}  // namespace kov::test
