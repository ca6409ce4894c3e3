/*
 * Builds the list of the installer's translatable texts and the translation template file that
 * lists them. collectTexts gathers a layout-direction entry, every non-empty message below id 2000
 * and each row of the dialog table, all keyed by translationKey. moduleTexts builds that list once
 * and keeps it. translationTemplate writes each entry as a note line with its label and English
 * text, followed by a key="value" line escaped by escapeEntryText.
 */
#include "module_texts.h"

#include <cstdio>
#include <set>

#include "platform/message_ids.h"
#include "platform/crc32.h"
#include "resources/resource_ids.h"

namespace {

struct DialogText {
  enum Kind { Size, Caption, Control };
  Kind kind;
  const char* dialog;
  int id;
  const char* controlClass;
  const char* text;
};

const DialogText dialogTexts[] = {
#include "dialog_texts.inc"
};

// Describes a control by its class, adding the id only when positive: a BUTTON with id 1 reads
// "button 1", and an unknown class X reads "control X".
std::string controlLabel(const DialogText& d) {
  std::string c = d.controlClass;
  std::string what = c == "BUTTON" ? "button" : c == "STATIC" ? "label" : c == "EDIT" ? "edit field" : "control " + c;
  if (d.id > 0) what += " " + std::to_string(d.id);
  return what;
}

std::vector<ModuleText> collectTexts() {
  initCrcTable();
  std::vector<ModuleText> texts;
  std::set<std::string> keys;
  // Keys are CRCs of category, context and English text. An entry whose key already exists merges
  // into the first one, whose label gains "; " and the new label.
  auto add = [&](ModuleText t) {
    if (!keys.insert(t.key).second) {
      // Two controls of one dialog with the same text share one entry.
      for (ModuleText& old : texts)
        if (old.key == t.key) old.label += "; " + t.label;
      return;
    }
    texts.push_back(std::move(t));
  };
  add({ModuleTextKind::Direction, translationKey('$', "LTR", "LTR"), "LTR", "LTR", "LTR",
       "Layout direction of every dialog: \"RTL\" lays them out from right to left"});
  for (int id = 0; id < 2000; id++) {
    std::string english = messageText(id);
    if (english.empty()) continue;
    // Messages carry an empty context, so two message ids with the same English text share one key
    // and one entry.
    add({ModuleTextKind::Message, translationKey('s', "", english), "", english, english,
         "Message " + std::to_string(id)});
  }
  for (const DialogText& d : dialogTexts) {
    std::string dialog = d.dialog;
    switch (d.kind) {
      case DialogText::Size:
        // A size entry's key uses no English text, and its value starts at 100*100, the English
        // layout unchanged.
        add({ModuleTextKind::DialogSize, translationKey('$', dialog, ""), dialog, "", "100*100",
             dialog + ", size in percent of the original " + d.text + " dialog units, width*height"});
        break;
      case DialogText::Caption:
        add({ModuleTextKind::DialogCaption, translationKey('$', dialog, d.text), dialog, d.text, d.text,
             dialog + ", window caption"});
        break;
      case DialogText::Control:
        add({ModuleTextKind::DialogControl, translationKey('$', dialog, d.text), dialog, d.text, d.text,
             dialog + ", " + controlLabel(d)});
        break;
    }
  }
  return texts;
}

}  // namespace

std::string translationKey(char category, const std::string& context, const std::string& english) {
  initCrcTable();
  // The CRC runs over the category byte, the context and the English text as one stream, and the
  // final value is complemented. snprintf then prints it as eight lowercase hex digits.
  uint32_t crc = crc32Update(kCrcInit, &category, 1);
  crc = crc32Update(crc, context.data(), context.size());
  crc = ~crc32Update(crc, english.data(), english.size());
  char key[9];
  std::snprintf(key, sizeof key, "%08x", unsigned(crc));
  return key;
}

const std::vector<ModuleText>& moduleTexts() {
  // Built on the first call and kept for the program's lifetime; C++ initialises the static once,
  // even with several threads.
  static const std::vector<ModuleText> texts = collectTexts();
  return texts;
}

std::string escapeEntryText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string translationTemplate(bool windowsModule) {
  std::string out =
      "; Translation of the installer's texts.\n"
      "; Change only the texts between the double quotes; keep each key (the eight digits before\n"
      "; the equals sign), which is the CRC-32 of the English text. Keep placeholders such as %s\n"
      "; in the same order, write \\n for a line break and \\\" for a double quote; \"&\" marks the\n"
      "; letter that is typed with Alt to press a button. Lines starting with \";\" are notes.\n"
      "; Dialog sizes are percentages of the English layout (width*height), for longer texts.\n"
      "; An entry may be deleted: that text then stays English.\n"
      "; Build an installer with it: kivpack a -sfx -lang<this file> setup.exe files...\n";
  if (windowsModule)
    out += "; Save this file as UTF-8 and name the Windows code page the texts are shown in\n"
           "; (1252 Western European, 1250 Central European, 1251 Cyrillic, 1253 Greek,\n"
           "; 1254 Turkish, 1255 Hebrew, 1256 Arabic, 1257 Baltic) on the next line.\n"
           ";codepage=1252\n";
  else
    out += "; Save this file as UTF-8.\n";
  for (const ModuleText& t : moduleTexts()) {
    out += "\n; " + t.label;
    // The direction entry shows no English text in its note, since its value already is that text.
    if (!t.english.empty() && t.kind != ModuleTextKind::Direction) out += ": \"" + escapeEntryText(t.english) + "\"";
    out += "\n" + t.key + "=\"" + escapeEntryText(t.value) + "\"\n";
  }
  return out;
}
