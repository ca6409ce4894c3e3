// Archives from the writer, extracted by the module's own extraction run.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/archive_file.h"
#include "installer_channel_for_tests.h"
#include "archive/sub_block.h"
#include "archive_writer.h"
#include "extract/extraction_job.h"
#include "installer/main_flow.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "packer_test_support.h"
#include "test_support.h"

namespace {

LocalStamp stamp(int y, int mo, int d, int h, int mi, int s, uint32_t sub) {
  LocalStamp t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.subSecond = sub;
  return t;
}

struct SampleFile {
  std::string name;  // UTF-8 with "\"
  std::string content;
  LocalStamp mtime;
  // Bit 0x01 marks read-only and is checked after extraction; 0x21 adds it to 0x20.
  uint32_t attributes;
};

// Covers small, empty, repetitive, random and non-ASCII files: two sit in docs and two in a folder
// with a non-ASCII name, one of them named by a four-byte UTF-8 character. subSecond is in 100 ns
// units, up to 9999999.
std::vector<SampleFile> sampleFiles() {
  std::string text;
  for (int i = 0; i < 20000; i++) text += "line " + std::to_string(i % 97) + " of a repetitive text\n";
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 70000; i++) noise += char((x = x * 1103515245 + 12345) >> 24);
  return {
      {"readme.txt", "Read me\r\n", stamp(2022, 2, 3, 4, 5, 7, 1234567), 0x20},
      {"empty.dat", "", stamp(2019, 12, 31, 23, 59, 58, 0), 0x20},
      {"docs\\text.txt", text, stamp(2021, 6, 7, 8, 9, 11, 0), 0x21},
      {"docs\\noise.bin", noise, stamp(2020, 1, 1, 0, 0, 1, 9999999), 0x20},
      {"caf\xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC.txt", "nihon", stamp(2023, 3, 3, 3, 3, 3, 100), 0x20},
      {"caf\xC3\xA9\\\xF0\x9F\x98\x80.txt", "smile", stamp(2023, 3, 3, 3, 3, 4, 0x800000), 0x20},
  };
}

// Nanoseconds since 1970 of a local time, as the file system should show it after extraction.
int64_t expectedNs(const LocalStamp& t) {
  struct tm tmv = {};
  tmv.tm_year = t.year - 1900, tmv.tm_mon = t.month - 1, tmv.tm_mday = t.day;
  tmv.tm_hour = t.hour, tmv.tm_min = t.minute, tmv.tm_sec = t.second, tmv.tm_isdst = -1;
  // mktime reads the fields as local time and decides daylight saving itself because tm_isdst is
  // -1. subSecond counts 100 ns, so 1234567 adds 123456700 ns.
  return int64_t(mktime(&tmv)) * 1000000000 + int64_t(t.subSecond) * 100;
}

// Modification time in nanoseconds since 1970 and the read-only state, as the system reports them.
#ifdef _WIN32
bool fileState(const std::string& path, int64_t& mtimeNs, bool& readOnly) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(std::filesystem::u8path(path).wstring().c_str(), GetFileExInfoStandard, &d)) return false;
  uint64_t ft = uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32 | d.ftLastWriteTime.dwLowDateTime;
  // FILETIME counts 100 ns ticks since 1601; 116444736000000000 ticks reach 1970, and multiplying
  // by 100 gives nanoseconds.
  mtimeNs = (int64_t(ft) - 116444736000000000) * 100;
  readOnly = (d.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}
#else
bool fileState(const std::string& path, int64_t& mtimeNs, bool& readOnly) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // A file counts as read-only when its owner write bit is clear.
  readOnly = (st.st_mode & S_IWUSR) == 0;
  return true;
}
#endif

// Names are UTF-8 here; the narrow file interfaces of Windows would take them in another code page.
std::string readUtf8Named(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns the archive's backslash separators into '/', which both systems accept in paths.
std::string nativePath(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

struct Variant {
  const char* what;
  WriterOptions options;
};

class WriterRoundTrip : public ::testing::TestWithParam<Variant> {
 protected:
  // Writes the comment, the sample files and then the two folders, each with its own time, into
  // memory. It then saves the result behind an 8-byte stub as setup.exe in the modules folder and
  // returns that path.
  std::string writeArchive(const WriterOptions& o, const std::string& comment) {
    MemorySink sink;
    ArchiveWriter w(sink, o);
    w.begin();
    w.addComment(comment, false);
    for (const SampleFile& f : sampleFiles()) {
      EntryInfo e;
      e.name = f.name;
      e.size = f.content.size();
      e.mtime = f.mtime;
      e.attributes = f.attributes;
      MemorySource src(f.content);
      w.addFile(e, src);
    }
    const char* folders[] = {"docs", "caf\xC3\xA9"};
    for (const char* d : folders) {
      EntryInfo e;
      e.name = d;
      e.mtime = stamp(2018, 5, 5, 5, 5, 5, 5000000);
      w.addDirectory(e);
    }
    w.finish();
    std::string path = modules.file("setup.exe");
    writeWholeFile(path, "MZ-stub-" + sink.bytes);
    return path;
  }

  ScopedUi ui;
  TempDir dest, modules;
  RunInFolder run{dest};
};

TEST_P(WriterRoundTrip, ModuleExtractsWhatWasWritten) {
  const Variant& v = GetParam();
  std::string path = writeArchive(v.options, "Title=Round trip\r\n");
  // The password is queued twice, because both the opening below and the extraction, run after
  // storedPassword is cleared, may ask for it.
  if (!v.options.password.empty()) {
    ui.ui.passwordAnswers.push_back(v.options.password);
    ui.ui.passwordAnswers.push_back(v.options.password);
  }

  // The comment is found and read as the installer will read it.
  {
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
    EXPECT_TRUE(archive.hasComment);
    EXPECT_EQ(archive.isSolid, v.options.solid);
    GrowableArray<uint8_t> text;
    // With encrypted headers, the comment is readable only if opening obtained a password.
    if (!v.options.encryptHeaders || archive.options->password[0]) {
      ASSERT_TRUE(readComment(archive, text));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()), text.size()), "Title=Round trip\r\n");
    }
  }
  // Cleared so extraction cannot reuse a password stored while the comment was read; the result
  // code is reset so that only the extraction's errors count.
  std::memset(storedPassword, 0, sizeof storedPassword);
  errorState.resultCode = ExitOk;

  extractArchive(path.c_str());
  EXPECT_EQ(errorState.resultCode, ExitOk) << ui.ui.allText();
  for (const SampleFile& f : sampleFiles()) {
    std::string p = dest.file(nativePath(f.name));
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(p))) << f.name << "\n" << ui.ui.allText();
    EXPECT_EQ(readUtf8Named(p), f.content) << f.name;
    int64_t mtime = 0;
    bool readOnly = false;
    ASSERT_TRUE(fileState(p, mtime, readOnly)) << f.name;
    // The time must match to the nanosecond, so the whole 100 ns sub-second part must survive both
    // writing and extraction.
    EXPECT_EQ(mtime, expectedNs(f.mtime)) << f.name;
    // The read-only state on disk must follow bit 0 of the stored attributes.
    EXPECT_EQ(readOnly, (f.attributes & 1) != 0) << f.name;
  }
  int64_t mtime = 0;
  bool readOnly = false;
  // The docs folder must keep the time set in writeArchive, even though its files were extracted
  // into it.
  ASSERT_TRUE(fileState(dest.file("docs"), mtime, readOnly));
  EXPECT_EQ(mtime, expectedNs(stamp(2018, 5, 5, 5, 5, 5, 5000000)));
}

// Uses version 36 unless another is given; the last two variants set it explicitly to compare the
// two key derivations.
WriterOptions variant(int method, bool solid, const char* password, bool headers, NameForm form,
                      int encryptionVersion = 36) {
  WriterOptions o;
  o.encryptionVersion = encryptionVersion;
  o.method = method;
  o.solid = solid;
  o.password = password;
  o.encryptHeaders = headers;
  o.nameForm = form;
  return o;
}

// Each variant runs the whole round trip and is named by its what field.
INSTANTIATE_TEST_SUITE_P(
    Variants, WriterRoundTrip,
    ::testing::Values(Variant{"stored", variant(0, false, "", false, NameForm::Auto)},
                      Variant{"utf8names", variant(0, false, "", false, NameForm::Utf8)},
                      Variant{"compressed", variant(3, false, "", false, NameForm::Auto)},
                      Variant{"solid", variant(5, true, "", false, NameForm::Compact)},
                      Variant{"encrypted", variant(0, false, "pw", false, NameForm::Auto)},
                      Variant{"encryptedSolid", variant(2, true, "pass word", false, NameForm::Auto)},
                      Variant{"encryptedHeaders", variant(1, false, "pw", true, NameForm::Utf8)},
                      // 29 characters: the two key derivations give different keys from here on.
                      Variant{"version29LongPassword",
                              variant(0, false, "abcdefghijklmnopqrstuvwxyz012", true, NameForm::Auto, 29)},
                      Variant{"version36LongPassword",
                              variant(2, false, "abcdefghijklmnopqrstuvwxyz012", true, NameForm::Auto, 36)}),
    [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.what); });

}  // namespace
