#pragma once
#include <cstdint>

#include "platform/growable_array.h"

// HTML turned into RTF for a rich edit control, for systems without an HTML renderer: paragraphs,
// line breaks, bold, italic, underline, headings and list items keep their form, links are
// collected with their places in the control's text. Unknown tags are dropped with their text
// kept; the contents of script, style and title elements are dropped.

struct RichLink {
  int32_t start;    // character positions in the control's text (a paragraph end counts one)
  int32_t end;
  uint32_t target;  // offset of the zero-terminated target in RichDocument::targets
};

struct RichDocument {
  GrowableArray<char> rtf;  // zero-terminated, 7-bit
  GrowableArray<RichLink> links;
  GrowableArray<char> targets;
};

// `html` is UTF-8; a leading byte-order mark is skipped.
void htmlToRtf(const char* html, RichDocument& out);

// Links an installer text may open: "http:", "https:" and "mailto:" targets only.
bool isOpenableLink(const char* target);
