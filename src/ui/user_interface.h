#pragma once
#include <cstdint>

// What the core asks of a front end (Win32 dialogs, the Linux console, or a test double).
// The core keeps the rules (stored password, overwrite modes, exit codes); a front end only
// shows things and returns what the user answered, in the codes the dialogs end with.

enum class MessageBoxKind { Ok, RetryCancel, YesNo };
enum class MessageBoxIcon { None, Warning, Question, Error };

class UserInterface {
 public:
  // One line of the information window; error lines are shown bold dark red.
  virtual void appendLine(const char* text, bool isError) = 0;
  // A modal message box. Returns true for OK, Retry or Yes.
  virtual bool messageBox(const char* text, const char* caption, MessageBoxKind kind, MessageBoxIcon icon) = 0;
  virtual void setProgress(int64_t position, int64_t total) = 0;
  // Handles at most one waiting window message.
  virtual void pumpOneMessage() = 0;

  // Replace prompt: 1 Yes, 2 No, 3 Yes to all, 4 Rename, 5 Cancel, 6 No to all.
  virtual int replacePrompt(const char* name, uint32_t newSize, uint32_t newDosTime) = 0;
  // Rename prompt on a 1024-byte name buffer; true for OK (the buffer holds the new name).
  virtual bool renamePrompt(char* name, int nameBytes) = 0;
  // Password prompt; true for OK (out holds what was typed, possibly empty), false for Cancel.
  virtual bool passwordPrompt(const char* shownName, char* out, int outBytes) = 0;
  // Next-volume prompt on a 1024-byte name buffer; true for OK.
  virtual bool nextVolumePrompt(char* volumeName, int nameBytes) = 0;

 protected:
  // Never deleted through this interface; a trivial destructor lets the built-in quiet front end
  // be a plain static object with nothing to run at exit.
  ~UserInterface() = default;
};

// Shows nothing and answers every question with No or Cancel, so that no prompt can loop: the
// front end before one is installed, and a base for front ends that answer only a few things.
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

// The front end of the run. Until one is installed, a QuietInterface.
UserInterface& userInterface();
void setUserInterface(UserInterface* ui);
