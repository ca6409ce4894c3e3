/*
 * Interprets the installer script, lines of name=value, in passes. runScript reads each line and
 * splits its value into up to six comma-separated fields. It then carries out the first command
 * whose name matches without case, but only when that command acts in the pass's phase. The
 * commands write into installerState (silent and overwrite modes, the default path, the license
 * and HTML text) and, while a view exists, into the start dialog. Text and License read the lines
 * that follow them as a block through readBlock.
 */
#include "platform/format_text.h"
#include "installer/script.h"

#include <cstdio>
#include <cstring>

#include "installer/actions.h"
#include "installer/installer_state.h"
#include "installer/start_view.h"
#include "platform/memory.h"
#include "platform/file_system.h"
#include "platform/system.h"

// The caller empties this before the license pass; it stays empty when no License line gives a
// title.
char licenseTitle[kScriptLineBytes];

namespace {
constexpr int kPathBytes = 1024;

// ASCII letters are compared without case; all other bytes must match exactly.
bool sameNameNoCase(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

// The text is truncated to outBytes - 1 characters and always terminated, so outBytes must be at
// least 1.
void copyCut(char* out, const char* text, size_t outBytes) {
  size_t n = strlen(text);
  if (n >= outBytes) n = outBytes - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

// Appends to a heap text, growing it.
void appendHeapText(char*& text, const char* more) {
  // A null text counts as empty, so the first append allocates it.
  size_t have = text ? strlen(text) : 0;
  size_t add = strlen(more);
  text = static_cast<char*>(reallocOrDie(text, have + add + 1));
  memcpy(text + have, more, add + 1);
}

// A Line is about 32 KiB, so runScript allocates it on the heap rather than the stack.
struct Line {
  char name[kScriptLineBytes];
  char value[kScriptLineBytes];
  char fields[6][kScriptLineBytes];
  bool hadEquals;
};

void doText(const Line& line, const char* next) {
  InstallerState& st = installerState;
  // Each Text command after the first is separated from the text before it by a line break.
  if (st.htmlText) appendHeapText(st.htmlText, "<br>");
  if (line.hadEquals) {
    appendHeapText(st.htmlText, line.value);
  } else {
    // Without '=', the text is the block of lines after this one; readBlock's heap text is copied
    // in and then freed.
    char* block = readBlock(next);
    appendHeapText(st.htmlText, block);
    freeMemory(block);
  }
}

void doPath(StartView* view, const char* value) {
  InstallerState& st = installerState;
  char path[kPathBytes];
  const char* v = value;
  if (*v == '"') v++;
  // Example: ".\App" becomes "App", kept relative. "\App" and "D:\App" are taken as they stand. A
  // bare "App", with the Program Files folder read as "C:\Program Files", becomes "C:\Program
  // Files\App".
  if (v[0] == '.' && v[1] == '\\') {
    copyCut(path, v + 2, sizeof path);
  } else if (v[0] == '\\' || (v[0] && v[1] == ':')) {
    copyCut(path, v, sizeof path);
  } else {
    char base[kPathBytes];
    path[0] = 0;
    if (readProgramFilesDir(base, sizeof base) && base[0]) {
      appendBackslash(base);
      copyCut(path, base, sizeof path);
    }
    size_t have = strlen(path);
    copyCut(path + have, v, sizeof path - have);
  }
  size_t n = strlen(path);
  if (n > 0 && path[n - 1] == '"') path[n - 1] = 0;
  // defaultPath keeps the script's path even when recallPath replaces path, so both can be offered
  // as choices.
  copyCut(st.defaultPath, path, sizeof st.defaultPath);
  if (st.savePathEnabled) recallPath(path);
  if (view) {
    view->setDestination(path);
    view->addDestinationChoice(st.defaultPath);
    if (strcmp(path, st.defaultPath) != 0) view->addDestinationChoice(path);
  }
}

void doSilent(const char* value) {
  InstallerState& st = installerState;
  // A fully silent mode (1) set from the command line is never changed by the script.
  if (st.silentMode == 1) return;
  // A digit sets the mode directly, so "0" gives 0. An empty or other value gives 2.
  st.silentMode = (value[0] >= '0' && value[0] <= '9') ? value[0] - '0' : 2;
}

void doOverwrite(const char* value) {
  InstallerState& st = installerState;
  // "0" clears both flags, "1" or an empty value sets overwriteAll alone, and "2" sets skipAll
  // alone. Any other value leaves both flags as they were.
  switch (value[0]) {
    case '0':
      st.overwriteAll = st.skipAll = false;
      break;
    case '1':
    case 0:
      st.overwriteAll = true;
      st.skipAll = false;
      break;
    case '2':
      st.skipAll = true;
      st.overwriteAll = false;
      break;
    default:
      break;
  }
}

void doTempMode(StartView* view, const Line& line, int phase) {
  InstallerState& st = installerState;
  // The early pass only marks the run: tempMode is set, and a silentMode of 0 is raised to 2.
  if (phase == PhaseEarly) {
    if (st.silentMode == 0) st.silentMode = 2;
    st.tempMode = true;
    return;
  }
  char folder[kPathBytes], name[kPathBytes];
  tempFolderPath(folder, sizeof folder);
  appendBackslash(folder);
  // The first unused numbered name is taken. If the name ending in 0 exists and the one ending in
  // 1 does not, the one ending in 1 becomes the destination.
  for (int n = 0;; n++) {
    formatText(name, int(sizeof name), "%s%s%d", folder, "KivSFX", n);
    if (!pathExists(name, nullptr)) break;
  }
  if (view) view->setDestination(name);
  // Nobody is asked in a silent run, whether the command line or the script made it silent.
  if (!line.value[0] || st.silentSwitch || st.silentMode == 1) return;

  char question[kScriptLineBytes], title[kScriptLineBytes];
  title[0] = 0;
  const char* at = strchr(line.value, '@');
  // Without commas, "question@title" is split at the '@'. Otherwise the first two fields are the
  // question and the title.
  if (!strchr(line.value, ',') && at && at[1]) {
    size_t qn = size_t(at - line.value);
    memcpy(question, line.value, qn);
    question[qn] = 0;
    copyCut(title, at + 1, sizeof title);
  } else {
    copyCut(question, line.fields[0], sizeof question);
    copyCut(title, line.fields[1], sizeof title);
  }
  unescapeText(question);
  // With no view there is nobody to ask, which counts as a decline.
  bool yes = view && view->askYesNo(question, title);
  // A declined question cancels the run and closes the dialog.
  if (!yes) {
    st.tempDeclined = true;
    st.runState = CancelRequested;
    if (view) view->endDialog(1);
  }
}

void doLicense(const Line& line, const char* next) {
  InstallerState& st = installerState;
  // A later License line replaces the text. Its title replaces the earlier one only when it gives
  // one.
  if (line.value[0]) copyCut(licenseTitle, line.value, sizeof licenseTitle);
  if (st.licenseText) freeMemory(st.licenseText);
  st.licenseText = readBlock(next);
}

// This order must match kCommandNames, since a command is the index of its name there.
enum Command { CmdDelete, CmdText, CmdTitle, CmdPath, CmdSilent, CmdOverwrite, CmdSetup, CmdTempMode,
               CmdLicense, CmdPresetup, CmdExtSign, CmdShortcut, CmdSavePath, CmdCount };

const char* const kCommandNames[CmdCount] = {"Delete", "Text", "Title", "Path", "Silent", "Overwrite", "Setup",
                                             "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath"};

// Phases each command acts in; -1 marks "every phase".
bool actsIn(int command, int phase) {
  switch (command) {
    case CmdDelete: return phase == PhaseDelete;
    case CmdText:
    case CmdTitle:
    case CmdPath: return phase == PhaseDialog;
    // Silent and Overwrite act in every pass, so each pass applies them again.
    case CmdSilent:
    case CmdOverwrite: return true;
    case CmdSetup: return phase == PhaseSetup;
    case CmdTempMode: return phase == PhaseEarly || phase == PhaseTempFolder;
    case CmdLicense: return phase == PhaseLicense;
    case CmdPresetup: return phase == PhasePresetup;
    case CmdShortcut: return phase == PhaseShortcut;
    case CmdSavePath: return phase == PhaseEarly;
    default: return false;
  }
}

void carryOut(StartView* view, int command, int phase, Line& line, const char* next) {
  switch (command) {
    case CmdDelete:
      // Longer values are ignored rather than cut.
      if (strlen(line.value) < kPathBytes) deleteMatching(line.value);
      break;
    case CmdText: doText(line, next); break;
    case CmdTitle:
      if (view) view->setTitle(line.value);
      break;
    case CmdPath: doPath(view, line.value); break;
    case CmdSilent: doSilent(line.value); break;
    case CmdOverwrite: doOverwrite(line.value); break;
    case CmdSetup: runProgram(line.value, false); break;
    case CmdPresetup: runProgram(line.value, true); break;
    case CmdTempMode: doTempMode(view, line, phase); break;
    case CmdLicense: doLicense(line, next); break;
    case CmdShortcut: createShortcut(line.fields); break;
    case CmdSavePath: installerState.savePathEnabled = true; break;
    default: break;
  }
}
}  // namespace

// The buffer is assumed to hold kPathBytes. Nothing is added when the path already ends in a
// separator, or when the separator and terminator would not fit.
void appendBackslash(char* path) {
  size_t n = strlen(path);
  if (n > 0 && (path[n - 1] == '\\' || path[n - 1] == '/')) return;
  if (n + 1 >= size_t(kPathBytes)) return;
  path[n] = '\\';
  path[n + 1] = 0;
}

const char* readScriptLine(const char* pos, char* line, char* value, bool* hadEquals) {
  if (!pos || !*pos) return nullptr;
  int n = 0, equalsAt = -1;
  const char* p = pos;
  while (*p && *p != '\n' && *p != '\r') {
    // Only the first '=' splits the line. It is not copied, so from equalsAt onward the line
    // buffer holds the raw value. Characters past kScriptLineBytes - 1 are dropped but still
    // consumed.
    if (value && equalsAt < 0 && *p == '=') {
      equalsAt = n;
    } else if (n < kScriptLineBytes - 1) {
      line[n++] = *p;
    }
    p++;
  }
  line[n] = 0;
  // A CR LF pair, a lone CR or a lone LF each end one line.
  if (*p == '\r') {
    p++;
    if (*p == '\n') p++;
  } else if (*p == '\n') {
    p++;
  }
  if (value) {
    if (hadEquals) *hadEquals = equalsAt >= 0;
    if (equalsAt >= 0) {
      // Example: for "Path=%TEMP%\a" the name becomes "Path", and value gets the text after '='
      // with its environment variables expanded.
      expandEnvironment(line + equalsAt, value, kScriptLineBytes);
      line[equalsAt] = 0;
    } else {
      value[0] = 0;
    }
  }
  return p;
}

char* readBlock(const char* pos) {
  char* text = static_cast<char*>(allocOrDie(kScriptBlockBytes));
  size_t length = 0;
  text[0] = 0;
  char* line = static_cast<char*>(allocOrDie(kScriptLineBytes));
  while ((pos = readScriptLine(pos, line, nullptr, nullptr)) != nullptr) {
    // A "{" line is skipped only when it comes first, before anything is collected. A "}" line
    // ends the block.
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t add = strlen(line);
    // A line that would overflow the block ends it, leaving room for its CR LF and terminator.
    if (length + add + 3 > size_t(kScriptBlockBytes)) break;
    memcpy(text + length, line, add + 1);
    length += add;
    while (length > 0 && text[length - 1] == ' ') length--;
    // Each line loses its trailing blanks and is ended with CR LF, so the lines "{", "Hi  ", "}"
    // give "Hi\r\n".
    memcpy(text + length, "\r\n", 3);
    length += 2;
  }
  freeMemory(line);
  return text;
}

const char* splitField(const char* pos, char* field) {
  field[0] = 0;
  // Null is returned at the end with the field left empty, so any remaining of the six fields come
  // out empty.
  if (!pos || !*pos) return nullptr;
  int n = 0;
  auto put = [&](char c) {
    if (n < kScriptLineBytes - 1) field[n++] = c;
  };
  bool open = false;
  const char* p = pos;
  while (*p) {
    if (*p == '"') {
      // A field that is exactly "" stays empty instead of giving one literal quote.
      bool emptyQuoted = p == pos && !open && p[1] == '"' && (p[2] == ',' || p[2] == 0);
      // Otherwise a doubled quote gives a literal quote. A single quote opens a quoted part only
      // when another quote follows it; if none does, it is kept as a literal.
      if (p[1] == '"' && !emptyQuoted) {
        put('"');
        p += 2;
      } else if (open) {
        open = false;
        p++;
      } else if (strchr(p + 1, '"')) {
        open = true;
        p++;
      } else {
        put('"');
        p++;
      }
      continue;
    }
    // Example: for the value "a,b", c the comma inside the quotes is kept, so the field is a,b,
    // and the next field starts at c after the skipped blank.
    if (*p == ',' && !open) {
      p++;
      while (*p == ' ' || *p == '\t') p++;
      field[n] = 0;
      return p;
    }
    put(*p++);
  }
  field[n] = 0;
  return p;
}

void unescapeText(char* text) {
  char* out = text;
  for (const char* p = text; *p; p++) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      p++;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

void runScript(StartView* view, const char* script, int phase) {
  if (!script) return;
  Line* line = static_cast<Line*>(allocOrDie(sizeof(Line)));
  const char* pos = script;
  while ((pos = readScriptLine(pos, line->name, line->value, &line->hadEquals)) != nullptr) {
    const char* fieldPos = line->value;
    // Fields are split before the name is checked, so every line's fields are ready when a command
    // needs them.
    for (auto& field : line->fields) fieldPos = splitField(fieldPos, field);
    if (!line->name[0]) continue;
    for (int command = 0; command < CmdCount; command++) {
      if (!sameNameNoCase(line->name, kCommandNames[command])) continue;
      // pos is already past this line, so Text and License read their block starting at the next
      // line. Only the first matching name is tried.
      if (actsIn(command, phase)) carryOut(view, command, phase, *line, pos);
      break;
    }
  }
  freeMemory(line);
}
