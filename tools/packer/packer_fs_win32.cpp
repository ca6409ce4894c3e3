/*
 * Windows versions of the same file-system calls, working on wide paths: UTF-8 strings are widened
 * to UTF-16 for each system call and names coming back are narrowed to UTF-8. Errors carry the
 * system's message text. Output files follow the same life as on POSIX, registered as temporary
 * before creation and then either renamed into place by commit or deleted by the destructor;
 * rawPatch moves the file pointer and puts it back at written_.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "name_encoding.h"
#include "pack_error.h"
#include "packer_fs.h"
#include "temp_files.h"

namespace {

std::wstring widen(const std::string& utf8) {
  std::u16string u;
  // Invalid UTF-8 yields an empty string, so the path passed on is empty rather than some other
  // name.
  if (!utf8ToUtf16(utf8, u)) u.clear();
  return std::wstring(u.begin(), u.end());
}

std::string narrow(const wchar_t* w) {
  std::u16string u;
  // Copies UTF-16 units one by one, relying on wchar_t being 16 bits wide as on Windows.
  for (; *w; w++) u += char16_t(*w);
  return utf16ToUtf8(u);
}

std::string systemMessage(DWORD err) {
  wchar_t buf[512];
  // Trailing CR, LF and periods are then stripped; when no message exists the text is "error" and
  // the number.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, buf, 512,
                           nullptr);
  while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L'.')) n--;
  buf[n] = 0;
  return n ? narrow(buf) : "error " + std::to_string(err);
}

LocalStamp toLocal(const FILETIME& utc) {
  LocalStamp s;
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return s;
  s.year = st.wYear, s.month = st.wMonth, s.day = st.wDay;
  s.hour = st.wHour, s.minute = st.wMinute, s.second = st.wSecond;
  // FILETIME counts 100 ns ticks, so the remainder modulo 10000000 is the fraction of a second, in
  // the same units as the POSIX code.
  uint64_t v = uint64_t(local.dwHighDateTime) << 32 | local.dwLowDateTime;
  s.subSecond = uint32_t(v % 10000000u);
  return s;
}

}  // namespace

bool statPath(const std::string& path, PathInfo& info, std::string& error) {
  // Opened only to read attributes; FILE_FLAG_BACKUP_SEMANTICS lets directories be opened too, and
  // the share flags let others keep using the file.
  HANDLE h = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = systemMessage(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION fi;
  BOOL ok = GetFileInformationByHandle(h, &fi);
  // Saved before CloseHandle, which could replace the last error.
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) {
    error = systemMessage(err);
    return false;
  }
  info = PathInfo();
  info.isDirectory = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Anything that is not a directory counts as a regular file and gets a size.
  info.isRegular = !info.isDirectory;
  info.size = info.isRegular ? (uint64_t(fi.nFileSizeHigh) << 32 | fi.nFileSizeLow) : 0;
  // Keeps only these five attribute bits, which include the ones the POSIX code sets.
  info.attributes = fi.dwFileAttributes & (0x01 | 0x02 | 0x04 | 0x10 | 0x20);
  info.mtime = toLocal(fi.ftLastWriteTime);
  info.ctime = toLocal(fi.ftCreationTime);
  info.atime = toLocal(fi.ftLastAccessTime);
  info.volumeId = fi.dwVolumeSerialNumber;
  // Volume serial and file index together identify the file, as device and inode do on POSIX.
  info.fileId = uint64_t(fi.nFileIndexHigh) << 32 | fi.nFileIndexLow;
  return true;
}

std::vector<std::string> listDirectory(const std::string& path) {
  WIN32_FIND_DATAW fd;
  // The pattern path\* lists every entry; the loop ends when FindNextFileW fails, and only
  // ERROR_NO_MORE_FILES marks a normal end.
  HANDLE h = FindFirstFileW((widen(path) + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) throw PackError("cannot read folder " + path + ": " + systemMessage(GetLastError()));
  std::vector<std::string> names;
  do {
    if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0) names.push_back(narrow(fd.cFileName));
  } while (FindNextFileW(h, &fd));
  DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) throw PackError("cannot read folder " + path + ": " + systemMessage(err));
  return names;
}

InputFile::InputFile(const std::string& path) : path_(path) {
  // FILE_FLAG_SEQUENTIAL_SCAN gives the read-ahead hint that posix_fadvise gives on POSIX.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw PackError("cannot open " + path + ": " + systemMessage(GetLastError()));
  handle_ = intptr_t(h);
}

InputFile::~InputFile() { CloseHandle(HANDLE(handle_)); }

bool InputFile::rewind() {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  return SetFilePointerEx(HANDLE(handle_), zero, nullptr, FILE_BEGIN) != 0;
}

std::FILE* openScratchFile(const std::string& path) {
  // CREATE_NEW fails if the path exists, and FILE_FLAG_DELETE_ON_CLOSE removes the file when its
  // last handle closes, like the unlink on POSIX.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // The C descriptor takes over the handle, so from here on closing the descriptor or the FILE
  // closes the handle.
  int fd = _open_osfhandle(intptr_t(h), 0);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "w+b");
  if (!f) _close(fd);
  return f;
}

bool isLink(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

size_t InputFile::read(void* buffer, size_t size) {
  // ReadFile takes a 32-bit count, so one call reads at most 0x40000000 bytes; callers loop for
  // the rest, and 0 means end of file.
  DWORD want = DWORD(size > 0x40000000 ? 0x40000000 : size), got = 0;
  if (!ReadFile(HANDLE(handle_), buffer, want, &got, nullptr))
    throw PackError("cannot read " + path_ + ": " + systemMessage(GetLastError()));
  return got;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
  registerTempFile(path);
  // FILE_SHARE_DELETE: an interrupt can delete the file while it is open.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    unregisterTempFile(path);
    throw PackError("cannot create " + path + ": " + systemMessage(err));
  }
  handle_ = intptr_t(h);
  buffer_.reserve(kOutputBuffer);
}

OutputFile::~OutputFile() {
  if (!committed_) {
    closeHandle();
    DeleteFileW(widen(path_).c_str());
    unregisterTempFile(path_);
  }
}

void OutputFile::closeHandle() {
  if (HANDLE(handle_) != INVALID_HANDLE_VALUE) CloseHandle(HANDLE(handle_));
  handle_ = intptr_t(INVALID_HANDLE_VALUE);
}

void OutputFile::rawWrite(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = DWORD(size > 0x40000000 ? 0x40000000 : size), done = 0;
    if (!WriteFile(HANDLE(handle_), p, chunk, &done, nullptr) || done == 0)
      throw PackError("cannot write " + path_ + ": " + systemMessage(GetLastError()));
    p += done;
    size -= done;
  }
}

void OutputFile::rawPatch(uint64_t at, const void* data, size_t size) {
  // Seeks to at, writes, then restores the pointer to written_, so later rawWrite calls continue
  // at that offset.
  LARGE_INTEGER to, back;
  to.QuadPart = LONGLONG(at);
  back.QuadPart = LONGLONG(written_);
  if (!SetFilePointerEx(HANDLE(handle_), to, nullptr, FILE_BEGIN))
    throw PackError("cannot write " + path_ + ": " + systemMessage(GetLastError()));
  rawWrite(data, size);
  if (!SetFilePointerEx(HANDLE(handle_), back, nullptr, FILE_BEGIN))
    throw PackError("cannot write " + path_ + ": " + systemMessage(GetLastError()));
}

void OutputFile::commit(const std::string& finalPath) {
  flush();
  if (!FlushFileBuffers(HANDLE(handle_))) throw PackError("cannot write " + path_ + ": " + systemMessage(GetLastError()));
  // closeHandle marks the handle invalid, so a failing move leaves the destructor to delete the
  // file without closing it again.
  closeHandle();
  if (!MoveFileExW(widen(path_).c_str(), widen(finalPath).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw PackError("cannot rename " + path_ + " to " + finalPath + ": " + systemMessage(GetLastError()));
  committed_ = true;
  unregisterTempFile(path_);
}

// Windows keeps no executable bit, so nothing is done.
void OutputFile::markExecutable() {}

// argc and argv are ignored: the wide command line is split again so every argument arrives as
// UTF-8, with the program name skipped.
std::vector<std::string> programArguments(int, char**) {
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 1; w && i < n; i++) args.push_back(narrow(w[i]));
  if (w) LocalFree(w);
  return args;
}

bool pathExists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool stdinIsTerminal() {
  DWORD mode;
  // GetConsoleMode succeeds only for a console handle, so a redirected stdin gives false.
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool readSecret(const char* prompt, std::string& out) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(in, &mode)) return false;
  // Echo is turned off on the console input; the prompt goes to stderr, carriage returns are
  // dropped and the line ends at the first LF.
  SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
  DWORD written;
  std::wstring shown = widen(prompt);
  WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), shown.data(), DWORD(shown.size()), &written, nullptr);
  std::u16string typed;
  wchar_t c;
  DWORD got;
  while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1 && c != L'\n')
    if (c != L'\r') typed += char16_t(c);
  SetConsoleMode(in, mode);
  WriteConsoleA(GetStdHandle(STD_ERROR_HANDLE), "\r\n", 2, &written, nullptr);
  out = utf16ToUtf8(typed);
  return true;
}

std::string programDirectory() {
  // With a null module, GetModuleFileNameW gives the path of the running program; both separators
  // are accepted when cutting it.
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(sizeof buf / sizeof buf[0]));
  if (n == 0) return ".";
  std::string p = narrow(buf);
  size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }
