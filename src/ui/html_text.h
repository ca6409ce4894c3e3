#pragma once

// Text handling of the text area: deciding whether a text is HTML, turning plain text into
// HTML and HTML into plain text (for displays without an HTML renderer).

// True when the text holds a closing tag of at most 17 characters ("</...>").
bool looksLikeHtml(const char* text);

// Rewrites plain text as HTML in place. `buffer` must hold 6 × its text length + 256 bytes.
void plainToHtml(char* buffer);

// A new heap text (freeMemory) with tags and entities removed, "<br>" as a line break and
// "</p>" as a blank line.
char* htmlToPlain(const char* text);

// Bytes a plainToHtml buffer needs for a text of `length` bytes.
inline unsigned htmlBufferSize(unsigned length) { return length * 6 + 256; }
