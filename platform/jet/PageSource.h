// Where a database's pages come from: a file or a memory buffer.
//
// A PageSource knows nothing about the format: it reads and (for writable
// sources) writes whole pages by number. The Pager sits on top of it and adds
// decryption, caching and the rollback journal. A source is used from
// one thread at a time; the Pager that owns it serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace tavrel::jet {

class PageSource {
 public:
  virtual ~PageSource() = default;

  // Total size in bytes. Page n exists when (n + 1) * page_size <= Size().
  virtual std::uint64_t Size() const = 0;

  // Reads out.size() bytes at offset into out. Throws CorruptError when the
  // range lies beyond the end.
  void Read(std::uint64_t offset, std::span<std::uint8_t> out) const;

  // Writes data at offset, growing the source when it ends before it.
  // Throws JetError on a read-only source.
  void Write(std::uint64_t offset, std::span<const std::uint8_t> data);

  // Writes the parts one after another from offset, as Write would each in
  // turn (a file writes a run of adjacent pages with one system call).
  // Throws JetError on a read-only source.
  void WriteParts(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts);

  // Cuts (or extends with zeros) the source to size bytes. Throws JetError
  // on a read-only source.
  void Truncate(std::uint64_t size);

  virtual bool Writable() const { return false; }

  // Makes written data durable (fsync for files). Default: nothing to do.
  virtual void Flush() {}

 protected:
  // Hook for Read: the range is already checked to lie inside Size().
  virtual void DoRead(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // Hook for Write: default refuses with "database opened read-only";
  // writable sources override it.
  virtual void DoWrite(std::uint64_t offset, std::span<const std::uint8_t> data);
  // Hook for WriteParts: default calls DoWrite for each part; override it
  // where one call can write them all.
  virtual void DoWriteParts(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts);
  // Hook for Truncate: default refuses like DoWrite; writable sources
  // override it.
  virtual void DoTruncate(std::uint64_t size);
};

// A database file on disk, opened read-only or for reading and writing.
class FilePageSource final : public PageSource {
 public:
  // Throws JetError with the system's reason when the file cannot be opened.
  FilePageSource(const std::filesystem::path& path, bool writable);
  ~FilePageSource() override;
  FilePageSource(const FilePageSource&) = delete;
  FilePageSource& operator=(const FilePageSource&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool Writable() const override { return writable_; }
  void Flush() override;

 protected:
  void DoRead(std::uint64_t offset, std::span<std::uint8_t> out) const override;
  void DoWrite(std::uint64_t offset, std::span<const std::uint8_t> data) override;
  void DoWriteParts(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts) override;
  void DoTruncate(std::uint64_t size) override;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool writable_ = false;
  std::filesystem::path path_;
};

// A database held in memory. View mode borrows the caller's bytes (they must
// outlive the source, read-only); owning mode keeps its own copy and is
// writable.
class MemoryPageSource final : public PageSource {
 public:
  // Borrows the bytes, read-only.
  explicit MemoryPageSource(std::span<const std::uint8_t> bytes);
  // Takes ownership of the bytes, writable.
  explicit MemoryPageSource(std::vector<std::uint8_t> bytes);

  std::uint64_t Size() const override { return view_.size(); }
  bool Writable() const override { return owning_; }
  // The current bytes (for a writer that builds a database in memory).
  std::span<const std::uint8_t> Bytes() const { return view_; }

 protected:
  void DoRead(std::uint64_t offset, std::span<std::uint8_t> out) const override;
  void DoWrite(std::uint64_t offset, std::span<const std::uint8_t> data) override;
  void DoTruncate(std::uint64_t size) override;

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> view_;
  bool owning_ = false;
};

}  // namespace tavrel::jet
