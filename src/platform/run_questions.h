#pragma once
#include <cstdint>

// What an existing file under an output's name gets when nobody is asked.
enum class OverwritePolicy : uint8_t { Ask, ReplaceAll, KeepAll };

enum class ReplaceAnswer : uint8_t { Replace, ReplaceAll, Keep, KeepAll, Rename, Cancel };

// The questions the layers below the installer may need answered during a run. The installer and
// the packer each give an implementation; an implementation that cannot ask gives the answer that
// keeps what exists.
class RunQuestions {
 public:
  // The password for `shownName` into `out`; false when the user cancelled.
  virtual bool askPassword(const char* shownName, char* out, int outSize) = 0;
  // An existing file stands where `name` is to be written (`size` bytes, DOS time `dosTime`).
  virtual ReplaceAnswer askReplace(const char* name, uint64_t size, uint32_t dosTime) = 0;
  // A new name for the output, edited in place in `name` (nameBytes); false for none.
  virtual bool askNewName(char* name, int nameBytes) = 0;
  // The volume that could not be opened, edited in place; false when it is absent.
  virtual bool askNextVolume(char* volumeName, int nameBytes) = 0;

 protected:
  ~RunQuestions() = default;
};
