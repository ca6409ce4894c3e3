#include "ui/console/console_ui.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/errors.h"
#include "installer/installer_state.h"
#include "installer/start_flow.h"
#include "platform/file_time.h"
#include "platform/memory.h"
#include "platform/printable_text.h"
#include "ui/console/console_input.h"
#include "ui/html_text.h"
#include "ui/localization.h"

namespace {
const char kErrorStart[] = "\x1b[1;31m";
const char kErrorEnd[] = "\x1b[0m";

// A name as a prompt shows it: no control character of an archived name reaches the terminal.
struct ShownName {
  char text[1024];
  explicit ShownName(const char* name) {
    snprintf(text, sizeof text, "%s", name);
    makePrintable(text);
  }
};

uint64_t monotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

int terminalColumns() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col;
  return 80;
}

char firstLetter(const char* line) {
  while (*line == ' ') line++;
  char c = *line;
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// A text of the Windows module's dialog, translated like the dialog's: the prompts say what the
// dialogs say, in the language of the installer's localization block.
struct DialogText {
  char text[256];
  DialogText(const char* dialog, const char* english) { localize('$', dialog, english, text, sizeof text); }
  // Without the "&" that marks the key letter.
  const char* plain() {
    char* out = text;
    for (const char* p = text; *p; p++)
      if (*p != '&' || p[1] == '&') *out++ = *p;
    *out = 0;
    return text;
  }
};

// A button text as a console choice: the key letter in brackets ("&Yes" gives "[Y]es").
struct Choice {
  char label[280] = "";
  char key[8] = "";  // the key letter (one UTF-8 character), lowercase when ASCII
  Choice() = default;
  Choice(const char* dialog, const char* english) { set(dialog, english); }
  void set(const char* dialog, const char* english) {
    DialogText t(dialog, english);
    const char* amp = strchr(t.text, '&');
    const char* keyStart = amp && amp[1] ? amp + 1 : t.text;
    size_t keyLength = 1;
    while (keyStart[keyLength] && (static_cast<unsigned char>(keyStart[keyLength]) & 0xC0) == 0x80) keyLength++;
    if (keyLength >= sizeof key) keyLength = sizeof key - 1;
    snprintf(label, sizeof label, "%.*s[%.*s]%s", int(keyStart - t.text - (amp ? 1 : 0)), t.text, int(keyLength), keyStart,
             keyStart + keyLength);
    memcpy(key, keyStart, keyLength);
    key[keyLength] = 0;
    if (keyLength == 1) key[0] = lowerAscii(key[0]);
  }
  bool answeredBy(const char* line) const {
    while (*line == ' ') line++;
    size_t n = strlen(key);
    if (n == 1) return lowerAscii(*line) == key[0];
    return strncmp(line, key, n) == 0;
  }
  static char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
};

// Yes or no, with the words of the replace prompt's buttons.
bool readYesNo() {
  Choice yes("REPLACEFILEDLG", "&Yes"), no("REPLACEFILEDLG", "&No");
  printf("%s, %s: ", yes.label, no.label);
  fflush(stdout);
  char line[64];
  return readInputLine(line, sizeof line, stdout) && yes.answeredBy(line);
}
}  // namespace

void ConsoleUi::endProgressLine() {
  if (!progressShown_) return;
  fputs("\r\x1b[K", stdout);
  progressShown_ = false;
}

void ConsoleUi::drawProgressLine() {
  // One column stays free so that the terminal never wraps the line.
  int room = terminalColumns() - 1 - 6;
  if (room < 0) room = 0;
  int length = int(strlen(currentLine_));
  // Cut at a character start: the names are UTF-8.
  while (length > room) {
    length--;
    while (length > 0 && (static_cast<unsigned char>(currentLine_[length]) & 0xC0) == 0x80) length--;
  }
  printf("\r%3u%%  %.*s\x1b[K", percent_, length, currentLine_);
  fflush(stdout);
  progressShown_ = true;
  lastDrawMs_ = monotonicMs();
}

void ConsoleUi::appendLine(const char* rawText, bool isError) {
  // Archived names separate folders with "\\"; this system's names with "/".
  char text[1024];
  snprintf(text, sizeof text, "%s", rawText);
  for (char* p = text; *p; p++)
    if (*p == '\\') *p = '/';
  bool redraw = progressShown_;
  endProgressLine();
  if (isError) {
    fflush(stdout);
    if (stderrTerminal_) fprintf(stderr, "%s%s%s\n", kErrorStart, text, kErrorEnd);
    else fprintf(stderr, "%s\n", text);
    fflush(stderr);
  } else {
    printf("%s\n", text);
    size_t keep = strnlen(text, sizeof currentLine_ - 1);
    memcpy(currentLine_, text, keep);
    currentLine_[keep] = 0;
    fflush(stdout);
  }
  // The line that was shown comes back under the new one.
  if (redraw && installerState.extracting) drawProgressLine();
}

bool ConsoleUi::messageBox(const char* text, const char* caption, MessageBoxKind kind, MessageBoxIcon) {
  endProgressLine();
  fflush(stdout);
  fprintf(stderr, "%s: %s\n", caption, text);
  char line[64];
  switch (kind) {
    case MessageBoxKind::RetryCancel:
      fputs("[r]etry or [c]ancel? ", stderr);
      fflush(stderr);
      return readInputLine(line, sizeof line, stderr) && firstLetter(line) == 'r';
    case MessageBoxKind::YesNo: {
      Choice yes("REPLACEFILEDLG", "&Yes"), no("REPLACEFILEDLG", "&No");
      fprintf(stderr, "%s, %s? ", yes.label, no.label);
      fflush(stderr);
      return readInputLine(line, sizeof line, stderr) && yes.answeredBy(line);
    }
    case MessageBoxKind::Ok:
      // Waits for Enter only when somebody sits at a terminal.
      if (stdinTerminal_) {
        fputs("Press Enter to continue. ", stderr);
        fflush(stderr);
        readInputLine(line, sizeof line, stderr);
      }
      return true;
  }
  return false;
}

void ConsoleUi::setProgress(int64_t position, int64_t total) {
  if (!stdoutTerminal_) return;
  percent_ = percentOf(position > 0 ? uint64_t(position) : 0, total > 0 ? uint64_t(total) : 0);
  if (lastDrawMs_ == 0) lastDrawMs_ = monotonicMs();  // the first call starts the clock
  if (monotonicMs() - lastDrawMs_ < redrawMs_) return;
  drawProgressLine();
}

int ConsoleUi::replacePrompt(const char* name, uint32_t newSize, uint32_t newDosTime) {
  endProgressLine();
  LocalTime t = fromDosTime(newDosTime);
  const char* dialog = "REPLACEFILEDLG";
  DialogText exists(dialog, "The following file already exists"), replace(dialog, "Would you like to replace the existing file"),
      withThis(dialog, "with this one ?");
  printf("%s: %s\n%s %s (%u %s, %s %04d-%02d-%02d %02d:%02d)\n", exists.text, ShownName(name).text, replace.text, withThis.text, newSize,
         loadMessage(MsgBytes), loadMessage(MsgModifiedOn), t.year, t.month, t.day, t.hour, t.minute);
  // The buttons in the dialog's order, with the answers the dialog gives.
  const struct {
    const char* english;
    int answer;
  } buttons[] = {{"&Yes", 1}, {"Yes to &All", 3}, {"&Rename", 4}, {"&No", 2}, {"No to A&ll", 6}, {"&Cancel", 5}};
  Choice choices[6];
  for (int i = 0; i < 6; i++) choices[i].set(dialog, buttons[i].english);
  // An empty line or a key of no choice asks again, with the choices: a typo never skips a file.
  for (;;) {
    for (int i = 0; i < 6; i++) printf("%s%s", i ? ", " : "", choices[i].label);
    printf(": ");
    fflush(stdout);
    char line[64];
    if (!readInputLine(line, sizeof line, stdout)) return 5;  // no answer can come: cancel, never a quiet No
    for (int i = 0; i < 6; i++)
      if (choices[i].answeredBy(line)) return buttons[i].answer;
  }
}

bool ConsoleUi::renamePrompt(char* name, int nameBytes) {
  DialogText renameFile("RENAMEDLG", "Rename file"), to("RENAMEDLG", "to");
  printf("%s %s %s: ", renameFile.text, ShownName(name).text, to.text);
  fflush(stdout);
  char line[1024];
  if (!readInputLine(line, sizeof line, stdout) || !line[0]) return false;
  snprintf(name, size_t(nameBytes), "%s", line);
  return true;
}

bool ConsoleUi::passwordPrompt(const char* shownName, char* out, int outBytes) {
  endProgressLine();
  fflush(stdout);
  DialogText enter("GETPASSWORD1", "&Enter password for the encrypted file:"), caption("GETPASSWORD1", "Enter password");
  fprintf(stderr, "%s %s\n%s: ", enter.plain(), ShownName(shownName).text, caption.text);
  fflush(stderr);
  return readInputLine(out, outBytes, stderr, true);
}

bool ConsoleUi::nextVolumePrompt(char* volumeName, int nameBytes) {
  endProgressLine();
  fflush(stdout);
  DialogText needed("ASKNEXTVOL", "You need to have the following volume to continue extraction:");
  fprintf(stderr, "%s\n%s\n"
                  "Type its name (empty line to cancel): ", needed.text, ShownName(volumeName).text);
  fflush(stderr);
  char line[1024];
  if (!readInputLine(line, sizeof line, stderr) || !line[0]) return false;
  snprintf(volumeName, size_t(nameBytes), "%s", line);
  return true;
}

void ConsoleUi::setTitle(const char* title) { snprintf(title_, sizeof title_, "%s", title); }
void ConsoleUi::setDestination(const char* path) { snprintf(destination_, sizeof destination_, "%s", path); }
void ConsoleUi::readDestination(char* out, int outBytes) { snprintf(out, size_t(outBytes), "%s", destination_); }

namespace {
// The text as a terminal shows it: tags removed, line ends as "\n", no blanks at line starts.
char* plainForTerminal(const char* text) {
  unsigned length = unsigned(strlen(text));
  char* html = static_cast<char*>(allocOrDie(htmlBufferSize(length)));
  memcpy(html, text, length + 1);
  if (!looksLikeHtml(html)) plainToHtml(html);
  char* plain = htmlToPlain(html);
  freeMemory(html);
  char* out = plain;
  bool lineStart = true;
  for (const char* p = plain; *p; p++) {
    if (*p == '\r') continue;
    if (*p == ' ' && lineStart) continue;
    *out++ = *p;
    lineStart = *p == '\n';
  }
  *out = 0;
  return plain;
}
}  // namespace

void ConsoleUi::showText(const char* text) {
  // Like the text area, a new text replaces the one shown before; it is printed when the
  // dialog is shown.
  if (textArea_) freeMemory(textArea_);
  textArea_ = plainForTerminal(text);
}

void ConsoleUi::printTextArea() {
  if (!textArea_) return;
  if (!messagesShown) printf("%s\n", textArea_);
  freeMemory(textArea_);
  textArea_ = nullptr;
}

bool ConsoleUi::showLicense(const char* title, const char* text) {
  DialogText license("LICENSEDLG", "License"), accept("LICENSEDLG", "Accept");
  printf("%s\n", title[0] ? title : license.text);
  char* plain = plainForTerminal(text);
  printf("%s\n", plain);
  freeMemory(plain);
  printf("%s? ", accept.text);
  return readYesNo();
}

bool ConsoleUi::askYesNo(const char* question, const char* title) {
  if (title[0]) printf("%s\n", title);
  printf("%s\n", question);
  return readYesNo();
}

void ConsoleUi::showWarning(const char* text) { messageBox(text, loadMessage(MsgError), MessageBoxKind::Ok, MessageBoxIcon::Warning); }

void ConsoleUi::prepare() {
  stdinTerminal_ = isatty(STDIN_FILENO);
  stdoutTerminal_ = isatty(STDOUT_FILENO);
  stderrTerminal_ = isatty(STDERR_FILENO);
  // KIV_PROGRESS_MS changes the redraw interval of the progress line (tests set 0: every step).
  if (const char* ms = getenv("KIV_PROGRESS_MS")) redrawMs_ = uint64_t(strtoul(ms, nullptr, 10));
  setUserInterface(this);
}

void ConsoleUi::runStartDialog() {
  dialogOpen_ = true;
  StartInitResult init = startDialogInit(*this);
  if (dialogOpen_ && installerState.silentMode != 1) {
    if (title_[0]) printf("%s\n", title_);
    printTextArea();
  }
  if (dialogOpen_ && init.pressInstall) startDialogInstall(*this);
  char line[1024];
  while (dialogOpen_) {
    if (installerState.closeButtonShown) {
      // The run is over with errors: "Close" waits for Enter only at a terminal.
      if (stdinTerminal_) {
        printf("Press Enter to close. ");
        fflush(stdout);
        readInputLine(line, sizeof line, stdout);
      }
      startDialogInstall(*this);
      continue;
    }
    DialogText folder("STARTDLG", "&Destination folder"), install("STARTDLG", "Install"), cancel("STARTDLG", "Cancel");
    printf("%s: %s\n"
           "[Enter] %s, [c] %s, or type another folder: ", folder.plain(), destination_, install.text, cancel.text);
    fflush(stdout);
    if (!readInputLine(line, sizeof line, stdout) || (firstLetter(line) == 'c' && !line[1])) {
      startDialogCancel(*this);
      continue;
    }
    if (line[0]) setDestination(line);
    startDialogInstall(*this);
  }
  endProgressLine();
}

void ConsoleUi::waitForClose(bool closeAtOnce) {
  endProgressLine();
  if (!closeAtOnce && stdinTerminal_) {
    char line[64];
    printf("Press Enter to close. ");
    fflush(stdout);
    readInputLine(line, sizeof line, stdout);
  }
  installerState.runState = Closing;
}
