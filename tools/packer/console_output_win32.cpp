/*
 * On Windows, routes std::cout and std::cerr through a stream buffer that turns their UTF-8 into
 * UTF-16 and writes it with WriteConsoleW. This happens only for handles that are consoles; output
 * to files and pipes keeps its ordinary buffer. The buffer writes on each newline put character by
 * character, on every bulk write and on sync. It holds back an incomplete trailing UTF-8 sequence
 * until its remaining bytes arrive.
 */
#include <windows.h>

#include <iostream>
#include <streambuf>
#include <string>

#include "console_output.h"

namespace {

// Collects UTF-8 and writes whole characters to the console with WriteConsoleW.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    pending_ += char(c);
    if (c == '\n') writeOut();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, size_t(n));
    writeOut();
    return n;
  }
  int sync() override {
    writeOut();
    return 0;
  }

 private:
  void writeOut() {
    // A character cut at the end waits for its remaining bytes.
    size_t end = pending_.size(), lead = end;
    while (lead > 0 && end - lead < 4 && (static_cast<unsigned char>(pending_[lead - 1]) & 0xC0) == 0x80) lead--;
    if (lead > 0) {
      unsigned char b = static_cast<unsigned char>(pending_[lead - 1]);
      size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (end - (lead - 1) < need) end = lead - 1;
    }
    if (end == 0) return;
    int units = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), int(end), nullptr, 0);
    std::wstring wide(size_t(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, pending_.data(), int(end), &wide[0], units);
    DWORD written = 0;
    if (!wide.empty()) WriteConsoleW(console_, wide.data(), DWORD(wide.size()), &written, nullptr);
    // Only the converted part is removed; a held-back partial character stays at the front for the
    // next write.
    pending_.erase(0, end);
  }

  HANDLE console_;
  std::string pending_;
};

void redirect(std::ostream& stream, DWORD which) {
  HANDLE h = GetStdHandle(which);
  DWORD mode;
  // Only a real console handle is redirected; GetConsoleMode fails for files and pipes.
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return;
  stream.flush();
  static ConsoleBuffer* buffers[2] = {};
  ConsoleBuffer*& slot = buffers[which == STD_OUTPUT_HANDLE ? 0 : 1];
  // One buffer per stream is kept in a static slot, so repeated calls reuse it. It is never
  // deleted because the stream may still write through it at exit.
  if (!slot) slot = new ConsoleBuffer(h);  // lives as long as the streams
  stream.rdbuf(slot);
}

}  // namespace

void useConsoleForOutput() {
  redirect(std::cout, STD_OUTPUT_HANDLE);
  redirect(std::cerr, STD_ERROR_HANDLE);
}
