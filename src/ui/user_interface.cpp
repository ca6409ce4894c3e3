#include "ui/user_interface.h"

namespace {
// Used before a front end is installed (and by tools that need none): shows nothing, and
// answers every question with No or Cancel so that no prompt can loop.
class QuietInterface : public UserInterface {
 public:
  void appendLine(const char*, bool) override {}
  bool messageBox(const char*, const char*, MessageBoxKind, MessageBoxIcon) override { return false; }
  void setProgress(int64_t, int64_t) override {}
  void pumpOneMessage() override {}
  int replacePrompt(const char*, uint32_t, uint32_t) override { return 2; }
  bool renamePrompt(char*, int) override { return false; }
  bool passwordPrompt(const char*, char* out, int outBytes) override {
    if (outBytes > 0) out[0] = 0;
    return false;
  }
  bool nextVolumePrompt(char*, int) override { return false; }
};

QuietInterface quietInterface;
UserInterface* current = &quietInterface;
}  // namespace

UserInterface& userInterface() { return *current; }
void setUserInterface(UserInterface* ui) { current = ui ? ui : &quietInterface; }
