/*
 * Fills the core's message format for an id with `arg` (empty text when null) and converts the
 * result from the core's text to printable UTF-8.
 */
#include "core_messages.h"

#include "core_names.h"
#include "platform/format_text.h"
#include "platform/message_ids.h"

std::string coreMessage(int id, const char* arg) {
  const char* format = messageText(id);
  if (!format[0]) return std::string();
  char line[4096];
  formatText(line, int(sizeof line), format, arg ? arg : "");
  return coreTextToUtf8(line);
}
