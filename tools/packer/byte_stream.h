#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Where the writer puts the archive. patch() overwrites bytes already written (a header whose CRC and
// sizes are known only after its data). Failures throw PackError.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(const void* data, size_t size) = 0;
  virtual uint64_t position() const = 0;
  virtual void patch(uint64_t at, const void* data, size_t size) = 0;
};

// Where a file's contents come from. read() returns 0 at the end; failures throw PackError.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t read(void* buffer, size_t size) = 0;
  // Starts again from the first byte; false when the source cannot.
  virtual bool rewind() { return false; }
};

// Packed data set aside until it is known whether it is kept, then read back from its start.
class Spool {
 public:
  virtual ~Spool() = default;
  virtual void write(const void* data, size_t size) = 0;
  virtual uint64_t size() const = 0;
  // The first call after the writes starts at the first byte; 0 at the end.
  virtual size_t readBack(void* buffer, size_t size) = 0;
};

class MemorySpool : public Spool {
 public:
  void write(const void* data, size_t size) override { bytes_.append(static_cast<const char*>(data), size); }
  uint64_t size() const override { return bytes_.size(); }
  size_t readBack(void* buffer, size_t size) override;

 private:
  std::string bytes_;
  size_t readPos_ = 0;
};

class MemorySink : public ByteSink {
 public:
  void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
  uint64_t position() const override { return bytes.size(); }
  void patch(uint64_t at, const void* data, size_t size) override {
    bytes.replace(size_t(at), size, static_cast<const char*>(data), size);
  }
  std::string bytes;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  size_t read(void* buffer, size_t size) override;
  bool rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};
