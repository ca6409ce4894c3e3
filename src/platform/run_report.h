#pragma once
#include <cstdint>

#include "platform/status.h"

// How the layers below the installer tell what happens while they work. They own no window and
// no console: the installer and the packer each give an implementation. Texts are named by their
// string-table id (platform/message_ids.h); `arg` fills the text's placeholder (null: none).
class RunReport {
 public:
  virtual void infoLine(int id, const char* arg) = 0;
  // The line for a file the extraction reaches ("Extracting", or "Skipping" for one only decoded);
  // false when the run is stopping and the walk should end there.
  virtual bool fileLine(const char* name, bool skipped) = 0;
  // An error line (id 0: an error counted without a line). Once the run is stopping, only lines
  // `evenWhenStopping` are shown.
  virtual void errorLine(int id, const char* arg, bool evenWhenStopping = false) = 0;
  // An error about a whole archive: its name, then the text of `id` (which has no placeholder).
  virtual void archiveError(const char* archiveName, int id) = 0;
  // An outcome that does not stop the work in hand; it counts at the end of the run.
  virtual void note(Status status) = 0;
  virtual void progress(int64_t done, int64_t total) = 0;
  // True once the user asked the run to stop. Asked often, so cheap; a front end may keep its
  // window answering here.
  virtual bool cancelRequested() = 0;
  // A write to `name` failed: true to try it again.
  virtual bool retryWrite(const char* name) = 0;

 protected:
  ~RunReport() = default;
};
