#pragma once

// Text that holds names from an archive, made safe to show: on a terminal a control character
// can move the cursor, rewrite earlier lines or start an escape sequence, and in a window or a
// log it hides what a name really is. Each control character becomes '?': a name on disk can
// never hold a '?' on Windows, so it reads as "a character that cannot be shown" and keeps the
// name's length. Both work in place (the text may only get shorter).

// C0 controls (0x01..0x1F), DEL and the C1 controls U+0080..U+009F of UTF-8 text (8-bit terminals
// take U+009B for an escape-sequence start).
void makePrintableUtf8(char* text);
// The same for text in the system's ANSI code page: UTF-8 on Linux; on Windows C0 and DEL,
// stepping over double-byte characters (0x80..0x9F are letters of its code pages).
void makePrintable(char* text);
