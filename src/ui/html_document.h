#pragma once

// The HTML document handed to the text viewer, built from the text to show.

// Writes the ANSI document for `source` into `block` (at least htmlBufferSize(strlen(source))
// bytes): "<html>", with `utf8` a head declaring the UTF-8 charset, then the text (a text that
// starts with "<html>" after blanks goes in without that tag, any other text is closed with
// "</html>"); a text that does not look like HTML is turned into HTML as a whole. Returns where
// "utf-8" of the declaration starts, or -1 without `utf8`.
int buildHtmlDocument(const char* source, bool utf8, char* block);

// Re-encodes the ANSI document in `block` (`blockBytes` long, terminated) as UTF-8 behind the
// byte-order mark EF BB BF. When the conversion fails or the result does not fit, the block
// keeps its ANSI text and the declaration at `charsetAt` is spoiled ("_tf-8") so that the
// charset is not believed; false then.
bool encodeDocumentUtf8(char* block, unsigned blockBytes, int charsetAt);
