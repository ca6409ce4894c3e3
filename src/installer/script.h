#pragma once

class StartView;

// The installer script: lines name=value read from the archive comment, carried out in passes.
enum ScriptPhase : int {
  PhaseDialog = 0,
  PhaseTempFolder = 1,
  PhaseDelete = 2,
  PhaseLicense = 3,
  PhaseSetup = 4,
  PhasePresetup = 5,
  PhaseShortcut = 6,
  PhaseEarly = 7,
};

constexpr int kScriptLineBytes = 4096;
constexpr int kScriptBlockBytes = 65536;

// One pass over the script for one phase. `view` is null after the start dialog has closed.
void runScript(StartView* view, const char* script, int phase);

// Reads one line. With `value` null the whole line is returned unsplit and unexpanded in `line`.
// Returns the position of the next line, or null at the end of the text.
const char* readScriptLine(const char* pos, char* line, char* value, bool* hadEquals);

// The block of lines after a Text or License line: a new heap text (freeMemory).
char* readBlock(const char* pos);

// The next comma-separated field of a value; returns the next position, or null.
const char* splitField(const char* pos, char* field);

void unescapeText(char* text);
void appendBackslash(char* path);

// Title given by the License command of the last license pass (empty: the template's).
extern char licenseTitle[kScriptLineBytes];
