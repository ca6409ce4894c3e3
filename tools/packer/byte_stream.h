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

 private:
  std::string data_;
  size_t pos_ = 0;
};
