#pragma once
// Pieces the packer tests share: decoding from memory, and an extraction run in a folder of its own.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "installer/errors.h"
#include "installer/installer_state.h"
#include "test_support.h"
#include "unpack/unpack_io.h"

// Serves one packed file from memory and collects what the decoder writes (Bytes: a byte vector
// or a string).
template <typename Bytes>
class MemoryIo : public UnpackIo {
 public:
  void serve(const Bytes& packed) {
    packed_ = &packed;
    readPos_ = 0;
    out.clear();
  }
  int readPacked(unsigned char* buffer, int count) override {
    size_t n = std::min<size_t>(static_cast<size_t>(count), packed_->size() - readPos_);
    std::memcpy(buffer, packed_->data() + readPos_, n);
    readPos_ += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const unsigned char* data, size_t count) override { out.insert(out.end(), data, data + count); }
  Bytes out;

 private:
  const Bytes* packed_ = nullptr;
  size_t readPos_ = 0;
};

// An extraction run's starting state, in `folder` as the working folder; the folder the test
// started in comes back at the end.
class RunInFolder {
 public:
  explicit RunInFolder(const TempDir& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder.path());
    installerState.runState = Running;
    errorState.resultCode = ExitOk;
    std::memset(storedPassword, 0, sizeof storedPassword);
  }
  ~RunInFolder() { std::filesystem::current_path(saved_); }
  RunInFolder(const RunInFolder&) = delete;
  RunInFolder& operator=(const RunInFolder&) = delete;

 private:
  std::filesystem::path saved_;
};
