/*
 * Checks a translator's UTF-8 file line by line and builds the localization block from it. Each
 * line is blank or a marker (skipped), a note (which may set the code page) or an entry, which
 * checkEntry compares against the module's English texts. Problems become numbered warnings, not
 * errors. Every non-blank, non-note line is then kept, converted to the code page for a Windows
 * module or left as UTF-8, and joined with CRLF after the marker line. The result is size-checked
 * and ended by a zero byte; only an unknown code page or an oversized block throws.
 */
#include "translation_block.h"

#include <cctype>
#include <cstring>
#include <map>

#include "code_page.h"
#include "module_texts.h"
#include "name_encoding.h"
#include "pack_error.h"

namespace {

// Written as the block's first line; input lines that begin with "***messages" are skipped so that
// it is never doubled.
const char kMarkerLine[] = "***messages***";

// Only lowercase digits count, so a key such as 00AB12CD draws a warning.
bool isKeyDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Spaces and tabs are cut from both ends; a line of only blanks gives an empty string.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The escapes as the module resolves them.
std::string unescaped(const std::string& s) {
  // Each known escape collapses to one character, so a\tb becomes a, tab, b; an unknown escape
  // such as \q, or a backslash at the very end, is copied as written.
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      char r = n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == '"' ? '"' : n == '\\' ? '\\' : 0;
      if (r) {
        out += r;
        i++;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The printf conversions of a message ("%s", "%d", ...), in order.
std::string conversionsOf(const std::string& text) {
  // Flags, width, precision and length letters are skipped up to the conversion letter. Each
  // conversion is followed by a space and %% is dropped, so "%5.2f of %s, 100%%" gives "%5.2f %s
  // ". A % with nothing after its flags ends the scan.
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') continue;
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0123456789.lhI", text[j])) j++;
    if (j >= text.size()) break;
    if (text[j] != '%') out += text.substr(i, j - i + 1) + " ";
    i = j;
  }
  return out;
}

// Only digits may stand on both sides of the first '*': "120*110" passes, while "*110", "120*",
// "120x110" and "1*2*3" fail.
bool isSizeValue(const std::string& v) {
  size_t star = v.find('*');
  if (star == 0 || star == std::string::npos || star + 1 == v.size()) return false;
  for (size_t i = 0; i < v.size(); i++)
    if (i != star && !std::isdigit(static_cast<unsigned char>(v[i]))) return false;
  return true;
}

// What the module would make of an entry line; empty when it is used as meant.
std::string checkEntry(const std::string& line, const ModuleText* text, std::string& value) {
  // The text starts at offset 10, after the eight key digits, '=' and the opening quote. Escapes
  // are resolved before the search, so the last double quote after unescaping is taken as the
  // closing one.
  std::string body = unescaped(line.substr(10));
  size_t close = body.rfind('"');
  if (close == std::string::npos) return "the closing double quote is missing";
  value = body.substr(0, close);
  // The value is already set here, so trailing text only draws a warning.
  if (!trimmed(body.substr(close + 1)).empty()) return "text after the closing double quote is ignored";
  if (!text) return "the key " + line.substr(0, 8) + " matches no English text of the module";
  switch (text->kind) {
    case ModuleTextKind::Direction:
      if (value != "LTR" && value != "RTL") return "the layout direction is \"LTR\" or \"RTL\"";
      break;
    case ModuleTextKind::DialogSize:
      if (!isSizeValue(value)) return "a dialog size is two percentages, width*height, as 120*110";
      break;
    case ModuleTextKind::Message:
      // An empty translation skips this check; otherwise the conversions must agree in kind and
      // order, so "%d de %s" against English "%s of %d" is warned about.
      if (!value.empty() && conversionsOf(value) != conversionsOf(text->english))
        return "the placeholders differ from the English text \"" + escapeEntryText(text->english) + "\"";
      // The limits count bytes of the unescaped UTF-8 value, before any code page conversion.
      if (value.size() > 255) return "the module shows at most 255 bytes of a message";
      break;
    default:
      if (value.size() > 1023) return "the module shows at most 1023 bytes of a dialog text";
      break;
  }
  return std::string();
}

}  // namespace

TranslationBlock prepareTranslationBlock(const std::string& fileBytes, bool windowsModule) {
  // Every English text of the module, by its key, for checkEntry.
  std::map<std::string, const ModuleText*> known;
  for (const ModuleText& t : moduleTexts()) known[t.key] = &t;

  std::string text = fileBytes;
  // A UTF-8 byte order mark at the start is dropped before the lines are split.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  TranslationBlock result;
  auto warn = [&](size_t lineNumber, const std::string& what) {
    result.warnings.push_back("line " + std::to_string(lineNumber) + ": " + what);
  };

  std::vector<std::pair<size_t, std::string>> entries;  // line number, line as written
  std::map<std::string, size_t> firstLineOfKey;
  // 1252 holds without a valid codepage note; codePageLine stays 0 then and appears as such in the
  // unknown-code-page error.
  unsigned codePage = 1252;
  size_t codePageLine = 0;
  std::vector<std::string> lines;
  // The bound is <=, so text ending in '\n' yields a last empty line and an empty file yields one
  // empty line; line numbers are index + 1.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (size_t index = 0; index < lines.size(); index++) {
    size_t lineNumber = index + 1;
    std::string line = lines[index];
    // Files saved with CRLF lose the '\r' here, and the block writes its own CRLF later.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The module stops reading at a zero byte, so the rest of the line is dropped here as well.
    if (line.find('\0') != std::string::npos) {
      warn(lineNumber, "a zero byte ends the block here for the module; remove it");
      line.erase(line.find('\0'));
    }
    std::string t = trimmed(line);
    if (t.empty() || t.compare(0, 11, "***messages") == 0) continue;
    if (t[0] == ';' || t[0] == '#') {
      std::string note = trimmed(t.substr(1));
      // Only a note whose text after ';' or '#' begins with "codepage=" sets the code page, and
      // the last valid one wins. The five-digit limit keeps stoul far from overflow.
      if (note.compare(0, 9, "codepage=") == 0) {
        std::string digits = trimmed(note.substr(9));
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
          warn(lineNumber, "the code page is a number, as in ;codepage=1252");
        } else {
          codePage = unsigned(std::stoul(digits));
          codePageLine = lineNumber;
        }
      }
      continue;
    }
    // The form is tested on the untrimmed line, so an entry with leading blanks is reported as
    // neither an entry nor a note.
    bool keyForm = line.size() >= 10 && line[8] == '=' && line[9] == '"';
    bool keyDigits = keyForm;
    for (int i = 0; keyForm && i < 8; i++) keyDigits = keyDigits && isKeyDigit(line[i]);
    if (!keyForm) {
      warn(lineNumber, "neither an entry (eight key digits, =, and the text in double quotes) nor a note (;)");
    } else if (!keyDigits) {
      warn(lineNumber, "the key must be eight lowercase hexadecimal digits");
    } else {
      std::string key = line.substr(0, 8), value;
      auto it = known.find(key);
      std::string problem = checkEntry(line, it == known.end() ? nullptr : it->second, value);
      if (!problem.empty()) warn(lineNumber, problem);
      // emplace keeps the first line number of a key, so the warning on each repeat names the line
      // whose text counts.
      auto first = firstLineOfKey.emplace(key, lineNumber);
      if (!first.second)
        warn(lineNumber, "the same key as line " + std::to_string(first.first->second) + ", whose text counts");
    }
    entries.emplace_back(lineNumber, line);  // kept as written: the module reads it the same way
  }

  // The block is the marker line and then each kept line, all ended by CRLF.
  result.bytes = std::string(kMarkerLine) + "\r\n";
  for (const auto& e : entries) {
    std::u16string check;
    // Text that is not UTF-8 only draws a warning; the line is still stored.
    if (!utf8ToUtf16(e.second, check)) warn(e.first, "not UTF-8 text; save the file as UTF-8");
    std::string stored = e.second;
    if (windowsModule) {
      // An empty result for a non-empty line is taken to mean that the code page is unknown, which
      // throws. Any other failure means characters were replaced by '?', which only draws a
      // warning.
      if (!utf8ToCodePage(e.second, codePage, stored)) {
        if (stored.empty() && !e.second.empty())
          throw PackError("code page " + std::to_string(codePage) + " (line " + std::to_string(codePageLine) +
                          ") is not known here");
        warn(e.first, "characters that code page " + std::to_string(codePage) + " cannot show became \"?\"");
      }
    }
    result.bytes += stored + "\r\n";
  }
  // The limit counts the marker and every stored line with its CRLF, without the zero byte that
  // follows; notes were never stored.
  if (result.bytes.size() > kMaxTranslationBlock)
    throw PackError("the translation takes " + std::to_string(result.bytes.size()) +
                    " bytes without its notes; the installer reads at most " + std::to_string(kMaxTranslationBlock));
  result.bytes += '\0';
  return result;
}
