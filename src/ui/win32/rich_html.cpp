/*
 * Shows an HTML document in a rich edit control. htmlToRtf turns the HTML into RTF text plus a
 * list of links, the RTF is streamed into the control, and each link's character range gets the
 * link effect. The returned RichDocument is then shared with handleRichLink, which maps a click's
 * character position back to a link and its target string in targets.
 */
#include "ui/win32/rich_html.h"

#include <richedit.h>
#include <shellapi.h>

#include <cstring>

#include "platform/encoding.h"
#include "ui/html_rtf.h"

namespace {
struct RtfSource {
  const char* next;
  size_t left;
};

// EM_STREAMIN calls this repeatedly. Each call copies what is left, up to the requested size, and
// the stream ends when a call reports 0 bytes. Example: 10000 bytes asked for 4096 at a time give
// 4096, 4096, 1808, then 0.
DWORD CALLBACK readRtf(DWORD_PTR cookie, LPBYTE buffer, LONG bytes, LONG* done) {
  RtfSource* source = reinterpret_cast<RtfSource*>(cookie);
  size_t n = source->left < size_t(bytes) ? source->left : size_t(bytes);
  memcpy(buffer, source->next, n);
  source->next += n;
  source->left -= n;
  *done = LONG(n);
  return 0;
}
}  // namespace

RichDocument* createRichHtml(HWND parent, const char* document) {
  RECT r;
  GetClientRect(parent, &r);
  HWND edit = CreateWindowExW(0, L"RichEdit20W", L"",
                              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE |
                                  ES_READONLY | ES_AUTOVSCROLL,
                              0, 0, r.right, r.bottom, parent, nullptr, nullptr, nullptr);
  if (!edit) return nullptr;
  RichDocument* rich = new RichDocument;
  htmlToRtf(document, *rich);
  SendMessageW(edit, EM_EXLIMITTEXT, 0, 0x400000);
  // The last byte of rtf is not streamed.
  RtfSource source = {rich->rtf.data(), rich->rtf.size() - 1};
  EDITSTREAM stream = {reinterpret_cast<DWORD_PTR>(&source), 0, readRtf};
  SendMessageW(edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  // Links get the link effect by their places in the text: the control then reports clicks on them.
  CHARFORMAT2W format;
  memset(&format, 0, sizeof format);
  format.cbSize = sizeof format;
  format.dwMask = CFM_LINK;
  format.dwEffects = CFE_LINK;
  for (size_t i = 0; i < rich->links.size(); i++) {
    CHARRANGE range = {rich->links[i].start, rich->links[i].end};
    SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageW(edit, EM_SETSEL, 0, 0);
  SendMessageW(edit, EM_SETEVENTMASK, 0, ENM_LINK);
  // From here on only links and targets are used, by handleRichLink.
  rich->rtf.release();
  return rich;
}

bool handleRichLink(const RichDocument& links, LPARAM notification) {
  const ENLINK* link = reinterpret_cast<const ENLINK*>(notification);
  if (link->nmhdr.code != EN_LINK) return false;
  // Every link notification is claimed, but only a left-button release opens anything.
  if (link->msg != WM_LBUTTONUP) return true;
  for (size_t i = 0; i < links.links.size(); i++) {
    const RichLink& l = links.links[i];
    // Ranges are half-open: a click at start counts and a click at end does not. With start 10 and
    // end 15, positions 10 to 14 match.
    if (link->chrg.cpMin < l.start || link->chrg.cpMin >= l.end) continue;
    const char* target = &links.targets[l.target];
    // Only web and mail addresses: an installer's text never starts a program or opens a file.
    if (isOpenableLink(target) && strlen(target) < 2048) {
      WideChar wide[2048];
      utf8ToWide(target, wide, 2048);
      ShellExecuteW(link->nmhdr.hwndFrom, L"open", reinterpret_cast<const wchar_t*>(wide), nullptr, nullptr,
                    SW_SHOWNORMAL);
    }
    break;
  }
  return true;
}
