/*
 * Tests what extraction does when a destination name is already taken. It covers the answers to
 * the replace prompt, the installer's replace-all and keep-all modes, renaming, and what stays on
 * disk when a file fails or a write is cancelled. Each test writes earlier files under dest and
 * sets installerState and the fixture's answer queues in ui.ui. It then runs an archive built from
 * test entries and checks file contents, the exit code and that no "__kiv_" temporary file is
 * left. installerState and the fixture persist across the loops, so every iteration first resets
 * the files and flags it depends on.
 */
#include <sys/stat.h>

#include <filesystem>

#include "extract_fixture.h"
#include "platform/disk_file.h"

namespace {

// Temporary files of the run ("__kiv_...") anywhere below root.
std::vector<std::string> stagedLeftovers(const std::string& root) {
  // Searches recursively and throws if root does not exist; the rfind at position 0 is a
  // starts-with test on the bare file name.
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.path().filename().string().rfind("__kiv_", 0) == 0) found.push_back(e.path().string());
  return found;
}

// True only if stat succeeds and no write bit is set for owner, group or other; a missing file
// gives false.
bool readOnlyOnDisk(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// One row of the table below: which answers the replace and rename prompts get, which run mode is
// set, and what each file must hold afterwards.
struct ReplaceCase {
  const char* what;
  std::vector<int> replaceAnswers;
  std::vector<std::string> renameAnswers;
  bool overwriteAll, skipAll;
  const char* f;  // content of f.txt afterwards
  const char* g;  // content of g.txt afterwards
  const char* renamed;  // file that receives the renamed f.txt, or null
};

TEST_F(ExtractTest, ReplaceAnswersAndRunModes) {
  const ReplaceCase cases[] = {
      {"yes, yes", {1, 1}, {}, false, false, "new f", "new g", nullptr},
      {"no, no", {2, 2}, {}, false, false, "old f", "old g", nullptr},
      {"yes to all", {3}, {}, false, false, "new f", "new g", nullptr},
      {"no to all", {6}, {}, false, false, "old f", "old g", nullptr},
      {"replace-all mode", {}, {}, true, false, "new f", "new g", nullptr},
      {"keep-all mode", {}, {}, false, true, "old f", "old g", nullptr},
      {"rename without folder", {4, 2}, {"r.txt"}, false, false, "old f", "old g", "r.txt"},
      {"rename with folder", {4, 2}, {"sub\\deeper\\r.txt"}, false, false, "old f", "old g", "sub/deeper/r.txt"},
      {"rename to a taken name asks again", {4, 4, 2}, {"g.txt", "s.txt"}, false, false, "old f", "old g", "s.txt"},
      {"cancelled rename asks again", {4, 1, 1}, {}, false, false, "new f", "new g", nullptr},
      {"long new name is kept whole", {4, 2}, {std::string(200, 'L')}, false, false, "old f", "old g", "LLL"},
  };
  // The same two-entry archive serves every row; f.txt comes first, so the first queued answer
  // always concerns f.txt.
  std::string archive = simpleArchive(fileEntry("f.txt", "new f") + fileEntry("g.txt", "new g"));
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The earlier row may have created r.txt, s.txt or sub/deeper, and rename targets must be
    // free, so they are cleared before each row.
    std::filesystem::remove_all(dest.file("sub"));
    for (const char* n : {"r.txt", "s.txt"}) std::filesystem::remove(dest.file(n));
    writeWholeFile(dest.file("f.txt"), "old f");
    writeWholeFile(dest.file("g.txt"), "old g");
    chmod(dest.file("f.txt").c_str(), 0444);  // read-only: replacing clears it first
    // Both flags are written every time, because a row that leaves them unset must not inherit the
    // previous row's mode.
    installerState.overwriteAll = c.overwriteAll;
    installerState.skipAll = c.skipAll;
    ui.ui.replaceAnswers.assign(c.replaceAnswers.begin(), c.replaceAnswers.end());
    ui.ui.renameAnswers.assign(c.renameAnswers.begin(), c.renameAnswers.end());
    int code = run(archive);
    // Both queues must be drained, which shows the prompts asked for every answer the row lists;
    // for example "rename to a taken name" uses 4 (rename to g.txt, taken), then 4 again (s.txt),
    // then 2 for g.txt.
    EXPECT_TRUE(ui.ui.replaceAnswers.empty());
    EXPECT_TRUE(ui.ui.renameAnswers.empty());
    EXPECT_EQ(content("f.txt"), c.f);
    EXPECT_EQ(content("g.txt"), c.g);
    if (c.renamed) {
      // A const char* field cannot hold the 200-character name, so the marker "LLL" stands for it
      // and the full name is rebuilt here.
      std::string renamed = std::string(c.renamed) == "LLL" ? std::string(200, 'L') : c.renamed;
      EXPECT_EQ(content(renamed), "new f");
      std::filesystem::remove(dest.file(renamed));
    }
    // A refused file is neither an error nor a warning, unless nothing at all was extracted.
    bool anyWritten = std::string(c.f) == "new f" || std::string(c.g) == "new g" || c.renamed;
    // For example "no to all" writes nothing and must give ExitWarning, while "rename without
    // folder" keeps both old files but writes r.txt and so gives ExitOk.
    EXPECT_EQ(code, anyWritten ? ExitOk : ExitWarning) << ui.ui.allText();
  }
}

TEST_F(ExtractTest, AFileThatFailsLeavesTheEarlierOneAsItWas) {
  TestEntry badCrc;
  badCrc.name = "f.txt";
  badCrc.packed = "new f, damaged";
  badCrc.crc = 12345;
  // g.txt comes before the failing f.txt, so each case also shows that an earlier, successful file
  // is kept.
  std::string whole = simpleArchive(fileEntry("g.txt", "new g") + fileEntry("f.txt", std::string(5000, 'n')));
  struct Case {
    const char* what;
    std::string archive;
    bool earlierIsFolder;
    int exitCode;
    const char* line;
  } cases[] = {
      {"CRC mismatch", simpleArchive(fileEntry("g.txt", "new g") + entryBlock(badCrc)), false, ExitCrc,
       "CRC failed in f.txt"},
      {"archive ending inside the data", whole.substr(0, whole.size() - 7 - 1000), false, ExitCrc, "CRC failed in f.txt"},
      {"a folder under the name", whole, true, ExitCreate, "Cannot create f.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ui.lines.clear();
    // The earlier case left it read-only, which Windows will not remove.
    std::error_code ignored;
    // The error_code overload reports instead of throwing, which matters on the first pass, when
    // f.txt does not exist yet.
    std::filesystem::permissions(dest.file("f.txt"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dest.file("f.txt"));
    std::filesystem::remove(dest.file("g.txt"));
    if (c.earlierIsFolder) {
      std::filesystem::create_directories(dest.file("f.txt/inner"));
    } else {
      writeWholeFile(dest.file("f.txt"), "old f");
      chmod(dest.file("f.txt").c_str(), 0444);
    }
    // Replace-all is set so that no prompt intervenes; the failure must come from f.txt's data or
    // from the folder in its place.
    installerState.overwriteAll = true;
    EXPECT_EQ(run(c.archive), c.exitCode) << ui.ui.allText();
    EXPECT_TRUE(saw(c.line)) << ui.ui.allText();
    if (c.earlierIsFolder) {
      EXPECT_TRUE(std::filesystem::is_directory(dest.file("f.txt/inner")));
    } else {
      EXPECT_EQ(content("f.txt"), "old f");
      EXPECT_TRUE(readOnlyOnDisk(dest.file("f.txt")));  // attributes untouched as well
    }
    EXPECT_EQ(content("g.txt"), "new g");
    // A failed file must not leave its temporary "__kiv_" file behind anywhere below dest.
    EXPECT_EQ(stagedLeftovers(dest.path()), std::vector<std::string>());
  }
}

// A zero-length entry must still replace the earlier content instead of being treated as nothing
// to write.
TEST_F(ExtractTest, EmptyFileReplacesTheEarlierOne) {
  writeWholeFile(dest.file("empty.txt"), "earlier content");
  installerState.overwriteAll = true;
  EXPECT_EQ(run(simpleArchive(fileEntry("empty.txt", ""))), ExitOk) << ui.ui.allText();
  EXPECT_EQ(content("empty.txt"), "");
  EXPECT_EQ(stagedLeftovers(dest.path()), std::vector<std::string>());
}

// Installed as diskFaults.writeFault below; it ignores its arguments and returns 100 for every
// call.
int64_t failAfter100Bytes(const DiskFile&, size_t) { return 100; }

TEST_F(ExtractTest, CancelledWriteLeavesTheEarlierFile) {
  writeWholeFile(dest.file("f.txt"), "old f");
  installerState.overwriteAll = true;
  std::string path = putModule(simpleArchive(fileEntry("f.txt", std::string(3000, 'n'))));
  diskFaults.writeFault = failAfter100Bytes;  // and Cancel in the Retry/Cancel box
  EXPECT_EQ(extractArchive(path.c_str()), ExitWrite);
  // Restored before the checks so that no later test in the process runs with the write fault
  // installed.
  diskFaults = DiskFaults();
  EXPECT_EQ(content("f.txt"), "old f");
  EXPECT_EQ(stagedLeftovers(dest.path()), std::vector<std::string>());
}

// Nobody answers in a silent run: an existing file is replaced (the prompt's default button)
// and a failed write is not offered for retry.
TEST_F(ExtractTest, SilentRunNeverAsks) {
  writeWholeFile(dest.file("f.txt"), "old f");
  // These answers would refuse the file and accept the retry; a silent run must consume neither of
  // them.
  ui.ui.replaceAnswers = {2};
  ui.ui.messageBoxAnswers = {true};
  installerState.silentMode = 1;
  int code = run(simpleArchive(fileEntry("f.txt", "new f")));
  bool retried = offerWriteRetry("f.txt");
  // Restored right after the two calls so that the following tests run interactively again.
  installerState.silentMode = 0;
  EXPECT_EQ(code, ExitOk) << ui.ui.allText();
  EXPECT_EQ(content("f.txt"), "new f");
  // The queued refusal is still there, so the file was replaced without the answer being taken.
  EXPECT_EQ(ui.ui.replaceAnswers.size(), 1u) << "the replace prompt was shown";
  EXPECT_FALSE(retried);
  EXPECT_EQ(ui.ui.messageBoxes, 0);
}

TEST_F(ExtractTest, CancelInTheReplacePromptEndsTheRun) {
  writeWholeFile(dest.file("f.txt"), "old f");
  std::string path = putModule(simpleArchive(fileEntry("f.txt", "new f")));
  // Answer 5 is the prompt's Cancel, which must end the whole run with ExitCancelled.
  ui.ui.replaceAnswers = {5};
  EXPECT_EQ(extractArchive(path.c_str()), ExitCancelled);
}

TEST_F(ExtractTest, RefusedFileInASolidArchiveIsStillDecoded) {
  writeWholeFile(dest.file("two.txt"), "old");
  // two.txt already exists and answer 2 refuses it; three.txt still gets its content, and
  // "Extracting two.txt" is still logged.
  std::string blocks = fileEntry("one.txt", "1") + fileEntry("two.txt", "2", 0x0010) + fileEntry("three.txt", "3", 0x0010);
  ui.ui.replaceAnswers = {2};
  EXPECT_EQ(run(simpleArchive(blocks, 0x0008)), ExitOk);
  EXPECT_TRUE(saw("Extracting two.txt"));
  EXPECT_EQ(content("two.txt"), "old");
  EXPECT_EQ(content("three.txt"), "3");
}

TEST_F(ExtractTest, FolderEntryWhereAFileExists) {
  struct Case {
    int answer;
    bool folderMade;
  } cases[] = {{1, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ui.ui.lines.clear();
    std::filesystem::remove_all(dest.file("place"));
    writeWholeFile(dest.file("place"), "a file");
    ui.ui.replaceAnswers = {c.answer};
    int code = run(simpleArchive(folderEntry("place")));
    EXPECT_EQ(std::filesystem::is_directory(dest.file("place")), c.folderMade);
    if (!c.folderMade) {
      EXPECT_TRUE(saw("Cannot create folder place")) << ui.ui.allText();
      EXPECT_EQ(code, ExitCreate);
    } else {
      EXPECT_EQ(code, ExitOk) << ui.ui.allText();
    }
  }
}

}  // namespace
