/*
 * Turns the packer's argument list into PackOptions. The first argument is the command letter.
 * Every later argument that starts with '-' and is longer than one character is a switch, until
 * "--"; the rest are names, and the first name is the archive. Switch values are glued to their
 * letters (-m3, -v100m, -pSECRET), except for -version, whose text is the next argument. Number
 * conversions that throw become a "bad value" error. usageText and versionText hold the fixed help
 * and version texts.
 */
#include "command_line.h"

#include <cctype>

#include "version_text.h"

namespace {

// rfind starting at index 0 can only match at index 0, so this is a prefix test that never scans
// the rest of the string.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Reads a decimal count with an optional binary unit: "64k" gives 65536, "2M" gives 2097152, and a
// trailing "b" or nothing means bytes. Any other suffix fails. The leading-digit check keeps
// stoull from accepting a sign or leading spaces.
bool parseSize(const std::string& text, uint64_t& out) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  size_t end = 0;
  unsigned long long v = std::stoull(text, &end);
  uint64_t unit = 1;
  std::string suffix = text.substr(end);
  if (suffix == "k" || suffix == "K") unit = 1024;
  else if (suffix == "m" || suffix == "M") unit = 1024 * 1024;
  else if (suffix == "g" || suffix == "G") unit = 1024ull * 1024 * 1024;
  else if (!suffix.empty() && suffix != "b") return false;
  out = v * unit;
  // A zero result is refused, so -v0 or -mm0 is an error rather than meaning "unset".
  return out > 0;
}

// The tests run in order and the first match wins, so "version" must stay ahead of the catch-all
// "v" prefix, or "-version..." would be read as a volume size. Every `return error = ..., false`
// uses the comma operator: it sets the message and returns false.
bool parseSwitch(const std::string& s, PackOptions& o, std::string& error) {
  std::string body = s.substr(1);
  if (body == "y") {
    o.assumeYes = true;
  } else if (body.size() == 2 && body[0] == 'm' && body[1] >= '0' && body[1] <= '5') {
    o.method = body[1] - '0';
  } else if (startsWith(body, "mt")) {
    std::string count = body.substr(2);
    // The thread count must be 1 to 4 decimal digits and not zero, which allows 1..9999. Checking
    // the digits first keeps signs and spaces away from stoul, and four digits cannot overflow it.
    if (count.empty() || count.size() > 4 || count.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(count) == 0)
      return error = "bad thread count in " + s + " (use -mt1 to -mt9999)", false;
    o.threads = unsigned(std::stoul(count));
  } else if (startsWith(body, "mm")) {
    if (!parseSize(body.substr(2), o.memoryBudget)) return error = "bad memory size in " + s, false;
  } else if (body == "mf-" || body == "mf+") {
    // body[2] is the sign after "mf": '+' turns the filters on (1), '-' turns them off (0).
    o.filters = body[2] == '+' ? 1 : 0;
  } else if (body == "mp" || body == "mp+" || body == "mp-") {
    // "mp" gives 1 (text-like stretches only), "mp+" gives 2 (all data) and "mp-" gives 0 (never).
    o.ppm = body == "mp-" ? 0 : body == "mp+" ? 2 : 1;
  } else if (startsWith(body, "mpo")) {
    size_t used = 0;
    // stoi stops at the first non-digit, so `used` must cover the whole value: "mpo19x" fails. An
    // empty value throws, and the caller reports that as a bad value.
    int v = std::stoi(body.substr(3), &used);
    if (used != body.size() - 3 || v < 2 || v > 64) return error = "the PPMd order must be 2..64 in " + s, false;
    o.ppmOrder = v;
  } else if (startsWith(body, "mpm")) {
    size_t used = 0;
    int v = std::stoi(body.substr(3), &used);
    if (used != body.size() - 3 || v < 1 || v > 256) return error = "the PPMd memory must be 1..256 (MB) in " + s, false;
    o.ppmMemoryMb = v;
  } else if (startsWith(body, "sfx")) {
    o.sfx = true;
    // An empty module name is accepted and keeps the default module.
    o.sfxModule = body.substr(3);
  } else if (startsWith(body, "lang")) {
    o.languageFile = body.substr(4);
    if (o.languageFile.empty()) return error = "-lang needs a file name, as in -langde.txt", false;
  } else if (startsWith(body, "icon")) {
    o.iconFile = body.substr(4);
    if (o.iconFile.empty()) return error = "-icon needs a file name, as in -iconsetup.ico", false;
  } else if (startsWith(body, "version")) {
    VersionInfo info;
    if (!parseVersionText(body.substr(7), info, error)) return false;
    o.version = info;
  } else if (body == "admin" || body == "user") {
    o.rights = body == "admin" ? 'A' : 'U';
  } else if (body == "s") {
    o.solid = true;
  } else if (startsWith(body, "z")) {
    o.commentFile = body.substr(1);
    if (o.commentFile.empty()) return error = "-z needs a file name, as in -zscript.txt", false;
  } else if (startsWith(body, "hp")) {
    // -hp turns on both data and header encryption. With nothing after "hp", the password stays
    // absent.
    o.encrypt = o.encryptHeaders = true;
    if (body.size() > 2) o.password = body.substr(2);
  } else if (startsWith(body, "p")) {
    o.encrypt = true;
    // Any other text after "p" is the password itself, so it may contain any characters the shell
    // passes through.
    if (body.size() > 1) o.password = body.substr(1);
  } else if (body == "ev29" || body == "ev36") {
    o.encryptionVersion = body == "ev29" ? 29 : 36;
  } else if (startsWith(body, "v")) {
    if (!parseSize(body.substr(1), o.volumeSize)) return error = "bad volume size in " + s, false;
    // parseSize has already refused zero; this enforces the 64 KiB floor, so "-v65535" fails and
    // "-v64k" passes.
    if (o.volumeSize < kMinVolumeSize) return error = "a volume must have at least 64k (65536 bytes) in " + s, false;
  } else if (startsWith(body, "tf")) {
    LocalStamp t;
    // parseStamp reads the text right after "tf".
    if (!parseStamp(body.c_str() + 2, t)) return error = "bad time in " + s + " (use YYYYMMDDHHMMSS)", false;
    o.fixedTime = t;
  } else if (body == "u8") {
    o.nameForm = NameForm::Utf8;
  } else {
    return error = "unknown switch " + s, false;
  }
  return true;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, PackOptions& o, std::string& error) {
  // Options are reset first, so nothing from an earlier call or from the caller's object carries
  // over.
  o = PackOptions();
  if (args.empty()) return error = "no command given", false;
  const std::string& cmd = args[0];
  if (cmd != "a" && cmd != "l" && cmd != "t" && cmd != "x") return error = "unknown command " + cmd, false;
  o.command = cmd[0];
  bool switches = true;
  std::vector<std::string> names;
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& a = args[i];
    // After "--", every argument is a name, even one starting with '-' and even a second "--".
    if (switches && a == "--") {
      switches = false;
    } else if (switches && a == "-version") {  // its text is the next argument
      if (i + 1 == args.size())
        return error = "-version needs its text, as in -version \"ProductName=Tool;FileVersion=1.0.0.0\"", false;
      // Gluing "-version" to the next argument lets parseSwitch's "version" branch strip the seven
      // letters and pass the remaining text on. The ++i consumes that argument so it is not also
      // taken as a name.
      if (!parseSwitch(a + args[++i], o, error)) return false;
    } else if (switches && a.size() > 1 && a[0] == '-') {
      try {
        if (!parseSwitch(a, o, error)) return false;
      } catch (const std::exception&) {
        return error = "bad value in " + a, false;
      }
    } else {
      names.push_back(a);
    }
  }
  if (names.empty()) return error = "no archive name given", false;
  o.archive = names[0];
  o.inputs.assign(names.begin() + 1, names.end());
  // Argument counts per command: "a" needs at least one input, "x" takes at most a destination,
  // and "l" and "t" take nothing after the archive.
  if (o.command == 'a' && o.inputs.empty()) return error = "no files or folders to add", false;
  if (o.command == 'x' && o.inputs.size() > 1) return error = "unexpected argument " + o.inputs[1], false;
  if (o.command != 'a' && o.command != 'x' && !o.inputs.empty())
    return error = "unexpected argument " + o.inputs[0], false;
  return true;
}

const char* usageText() {
  return
      "kivpack: builds archives and installers\n"
      "\n"
      "Usage: kivpack <command> [switches] ARCHIVE [FILES-OR-FOLDERS...]\n"
      "       kivpack x [switches] ARCHIVE-OR-INSTALLER [DEST]\n"
      "\n"
      "Commands:\n"
      "  a   add files and folders to a new archive (an existing one is replaced)\n"
      "  l   list the contents: names, sizes, times, attributes, CRC32, method\n"
      "  t   test: decode every entry and check its CRC32\n"
      "  x   extract every entry into DEST (default: the current folder), with\n"
      "      paths; an installer's script is not run. Existing files are kept\n"
      "      unless -y is given (on a terminal kivpack asks)\n"
      "  texts [-sfx<module>]  write the module's texts as a template to translate\n"
      "\n"
      "Switches:\n"
      "  -m0..-m5        method: 0 stores, 1..5 compress, faster to stronger\n"
      "                  (default -m3: LZ, with filters where the content calls for them)\n"
      "  -mf- / -mf+     standard filters (x86 code, audio, images, tables) off / on;\n"
      "                  by default on from -m3, where the content calls for them\n"
      "  -mp             PPMd blocks for the text-like stretches of the data: often\n"
      "                  smaller for text, but the installer extracts them several\n"
      "                  times slower than LZ and needs the model's memory\n"
      "  -mp+ / -mp-     PPMd blocks for all data / never. Without these switches\n"
      "                  only -m5 uses PPMd, for a file where it saves 10 % or more\n"
      "  -mpo<order>     PPMd model order, 2..64 (default 19; above 16 rounded down\n"
      "                  to 19, 22, 25, ... 64)\n"
      "  -mpm<MB>        PPMd model memory, 1..256 MB (default 128); the installer\n"
      "                  needs this much memory, plus 1 MB, to extract\n"
      "  -mt<n>          compress up to n files at once (default: one per hardware\n"
      "                  thread, at most 8); the archive is the same for every n.\n"
      "                  Files of a solid archive and files over 64 MiB are\n"
      "                  compressed in turn. Fewer threads run when their memory\n"
      "                  would exceed the budget of -mm\n"
      "  -mm<size>[k|m|g] memory budget of the compressing threads (default: a\n"
      "                  quarter of physical memory, at most half of ulimit -v)\n"
      "  -s              solid archive (one data stream across files)\n"
      "  -z<file>        archive comment (the installer script) from a file;\n"
      "                  UTF-8 text with non-ASCII characters is stored as UTF-16\n"
      "  -sfx[<module>]  write an installer: the module followed by the archive\n"
      "                  (default module: kivsfx next to kivpack)\n"
      "  -lang<file>     put a translation of the installer's texts into it (with\n"
      "                  -sfx); \"kivpack texts\" writes the template to translate\n"
      "  -icon<file>     (Windows installer) the installer's icon, from an .ico file\n"
      "                  (every image in it), in place of the module's\n"
      "  -version \"Key=value;...\"  (Windows installer) version information shown in\n"
      "                  the file's properties. Keys: ProductName, CompanyName,\n"
      "                  FileDescription, FileVersion, ProductVersion, LegalCopyright,\n"
      "                  LegalTrademarks, Comments, InternalName, OriginalFilename,\n"
      "                  PrivateBuild, SpecialBuild. FileVersion (required) is four\n"
      "                  numbers 0..65535, as in 1.2.3.4; values cannot hold \";\"\n"
      "  -admin          (Windows installer) ask for administrator rights at start\n"
      "  -user           (Windows installer) run with the user's rights only, never\n"
      "                  asking for more; by default an installer asks for\n"
      "                  administrator rights only when it cannot write where it installs\n"
      "  -p[<password>]  encrypt file data; without a value the password is asked for\n"
      "  -hp[<password>] encrypt file data and headers\n"
      "  -ev29, -ev36    key derivation of encrypted entries (default 36; 29 for older readers)\n"
      "  -v<size>[k|m|g] split into volumes of this size (at least 64k)\n"
      "  -tf<time>       store this local time (YYYYMMDDHHMMSS) for every entry, for\n"
      "                  reproducible archives\n"
      "  -u8             store non-ASCII names as UTF-8 instead of the compact form\n"
      "  -y              assume Yes: replace an existing archive (x: existing files)\n"
      "                  without asking\n"
      "  -h, --help      this text;  --version: the version\n"
      "  --              end of switches\n"
      "\n"
      "Folders are added with everything below them, named by their last component;\n"
      "\"folder/.\" adds the folder's contents without that prefix. Entries are stored\n"
      "in sorted order, so the same tree and switches give the same archive.\n"
      "Without an extension the archive gets \".kiv\" (an installer built from a \".exe\"\n"
      "module gets \".exe\").\n"
      "\n"
      "Exit codes: 0 success, 1 warnings (x: something was not extracted), 2 failure\n"
      "(no archive written, or damage found by t or x), 7 wrong command line,\n"
      "8 not enough memory, 130/143 interrupted.\n";
}

const char* versionText() { return "kivpack 1.0 (archive format 2.9)\n"; }
