/*
 * Implements the page sources. The base class checks each read against Size() and sends writes and
 * truncation through virtual Do* hooks, which refuse by default. FilePageSource does positional
 * reads and writes on one descriptor and keeps the file size itself, updating it after each write
 * or truncate instead of asking the system again. MemoryPageSource reads through view_, which
 * either borrows the caller's bytes or points into its own vector; it re-points view_ after every
 * change.
 */
#include "platform/jet/PageSource.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/jet/Error.h"

namespace tavrel::jet {

void PageSource::Read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  const std::uint64_t size = Size();
  // Testing offset > size first keeps size - offset from wrapping. For example, with size 4096 and
  // offset 4000, a 200-byte read throws because 200 > 96.
  if (offset > size || out.size() > size - offset)
    throw CorruptError("The database file is truncated: a read at byte " + std::to_string(offset) +
                       " runs past its end (" + std::to_string(size) + " bytes).");
  DoRead(offset, out);
}

void PageSource::Write(std::uint64_t offset, std::span<const std::uint8_t> data) {
  DoWrite(offset, data);
}

void PageSource::DoWrite(std::uint64_t, std::span<const std::uint8_t>) {
  throw JetError("The database is opened read-only.");
}

void PageSource::WriteParts(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts) {
  DoWriteParts(offset, parts);
}

void PageSource::DoWriteParts(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts) {
  // Each part starts where the previous one ended. Parts of 4096 bytes written at offset 8192 land
  // at 8192, then 12288.
  for (const auto& part : parts) {
    DoWrite(offset, part);
    offset += part.size();
  }
}

void PageSource::Truncate(std::uint64_t size) { DoTruncate(size); }

void PageSource::DoTruncate(std::uint64_t) { throw JetError("The database is opened read-only."); }

FilePageSource::FilePageSource(const std::filesystem::path& path, bool writable)
    : writable_(writable), path_(path) {
  fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd_ < 0)
    throw JetError("Cannot open \"" + path.string() + "\": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    // errno is saved before close can overwrite it.
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    throw JetError("Cannot open \"" + path.string() + "\": " +
                   (err && !S_ISREG(st.st_mode) ? std::string("not a regular file")
                                                : std::string(std::strerror(err))));
  }
  // The size is read only once here; writes and truncates keep size_ current, so Size() needs no
  // system call.
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FilePageSource::~FilePageSource() {
  if (fd_ >= 0) ::close(fd_);
}

void FilePageSource::Flush() {
  // fdatasync also makes a changed file size durable; only times are left out.
  if (writable_ && ::fdatasync(fd_) != 0)
    throw JetError("Cannot flush \"" + path_.string() + "\": " + std::strerror(errno));
}

void FilePageSource::DoRead(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    // pread may return fewer bytes than asked, so the loop goes on from done. EINTR retries the
    // same range.
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw JetError("Cannot read \"" + path_.string() + "\": " + std::strerror(errno));
    }
    // Read already checked the range against size_, so end-of-file here means the file became
    // shorter than size_.
    if (n == 0) throw CorruptError("The database file \"" + path_.string() + "\" shrank while open.");
    done += static_cast<std::size_t>(n);
  }
}

void FilePageSource::DoWrite(std::uint64_t offset, std::span<const std::uint8_t> data) {
  // On a read-only source the base hook throws, so the code below runs only when the source is
  // writable.
  if (!writable_) PageSource::DoWrite(offset, data);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw JetError("Cannot write \"" + path_.string() + "\": " + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  // size_ only grows; a write inside the file leaves it unchanged.
  if (offset + data.size() > size_) size_ = offset + data.size();
}

void FilePageSource::DoWriteParts(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts) {
  // The base hook is called with an empty span only so that it throws.
  if (!writable_) PageSource::DoWrite(offset, {});
  // pwritev takes at most IOV_MAX parts; a short write goes on from the
  // byte where it stopped.
  std::vector<iovec> iov;
  std::size_t next = 0;
  std::uint64_t at = offset;
  while (next < parts.size()) {
    iov.clear();
    // Each batch takes at most IOV_MAX parts, and next then advances past that batch.
    for (std::size_t k = next; k < parts.size() && iov.size() < IOV_MAX; ++k)
      iov.push_back(iovec{const_cast<std::uint8_t*>(parts[k].data()), parts[k].size()});
    std::size_t first = 0;  // first iov entry not yet written whole
    while (first < iov.size()) {
      const ssize_t n = ::pwritev(fd_, iov.data() + first, static_cast<int>(iov.size() - first), static_cast<off_t>(at));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw JetError("Cannot write \"" + path_.string() + "\": " + std::strerror(errno));
      }
      // Without this check, a return of 0 would retry forever.
      if (n == 0) throw JetError("Cannot write \"" + path_.string() + "\": nothing was written.");
      at += static_cast<std::uint64_t>(n);
      std::size_t left = static_cast<std::size_t>(n);
      while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
      if (left > 0) {
        iov[first].iov_base = static_cast<std::uint8_t*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
      }
    }
    next += iov.size();
  }
  if (at > size_) size_ = at;
}

void FilePageSource::DoTruncate(std::uint64_t size) {
  if (!writable_) PageSource::DoTruncate(size);
  while (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    if (errno != EINTR)
      throw JetError("Cannot change the size of \"" + path_.string() + "\": " + std::strerror(errno));
  // size_ takes the new size whether the file was cut or extended.
  size_ = size;
}

MemoryPageSource::MemoryPageSource(std::span<const std::uint8_t> bytes) : view_(bytes) {}

MemoryPageSource::MemoryPageSource(std::vector<std::uint8_t> bytes)
    : owned_(std::move(bytes)), view_(owned_), owning_(true) {}

void MemoryPageSource::DoRead(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // There is no bounds check here: Read has already limited the range to view_.size().
  std::memcpy(out.data(), view_.data() + offset, out.size());
}

void MemoryPageSource::DoWrite(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (!owning_) PageSource::DoWrite(offset, data);
  // A write past the end fills any gap with zeros. The resize may move the bytes, which is why
  // view_ is re-pointed below.
  if (offset + data.size() > owned_.size()) owned_.resize(offset + data.size());
  std::memcpy(owned_.data() + offset, data.data(), data.size());
  view_ = owned_;
}

}  // namespace tavrel::jet

namespace tavrel::jet {

void MemoryPageSource::DoTruncate(std::uint64_t size) {
  if (!owning_) PageSource::DoTruncate(size);
  // The resize cuts the bytes or pads them with zeros, and may move them, so view_ is re-pointed.
  owned_.resize(size);
  view_ = owned_;
}

}  // namespace tavrel::jet
