/*
 * Maps string-table ids to English texts through a constant array searched from the start.
 * messageText returns the text of the first entry whose id matches, or an empty string when none
 * does.
 */
#include "platform/message_ids.h"

namespace {
// One row of the table: an id from MessageId and its text, where %s marks the placeholder a caller
// fills.
struct MessageEntry {
  int id;
  // These are string literals, so the pointer messageText hands out stays valid for the whole run.
  const char* text;
};

// The module's string table; ids without an entry have no text.
const MessageEntry messageTable[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {134, "Installing into %s needs administrator rights, which were not granted"},
    {135, "%s is not extracted: names starting with __kiv_ are kept for the installer's temporary files"},
    {136, "A name of 1024 bytes or more is not extracted: %s"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
    {1135, "The header of the extra data of %s is corrupt"},
    {1137, "CRC failed in the extra data of %s"},
};
}  // namespace

// This is a linear scan over a few dozen entries. Ids that are absent from the table, such as 122,
// 516 or 1136, fall through to the empty string rather than null, so a caller can always print the
// result.
const char* messageText(int id) {
  // The lookup does not rely on the order of the table; if an id appeared twice, the earlier entry
  // would win.
  for (const MessageEntry& e : messageTable)
    if (e.id == id) return e.text;
  return "";
}
