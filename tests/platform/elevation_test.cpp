/*
 * Checks probeWriteAccess, which judges a path by the nearest folder that already exists. A
 * writable temp folder answers Allowed even for missing levels below it, while a file in the way
 * or an empty path answers Unknown. A read-only folder answers Denied to a child process running
 * as another user, and the probes must leave no entries behind.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/elevation.h"
#include "test_paths.h"

namespace {
TEST(WriteAccessProbe, AnswersForTheNearestExistingFolderAndLeavesNothing) {
  TempDir dir;
  writeWholeFile(onDisk(inTemp(dir, "file")).string(), "x");
  EXPECT_EQ(probeWriteAccess(inTemp(dir, "").c_str()), WriteAccess::Allowed);
  EXPECT_EQ(probeWriteAccess(inTemp(dir, "new\\deeper\\App").c_str()), WriteAccess::Allowed);
  EXPECT_EQ(probeWriteAccess(inTemp(dir, "file\\App").c_str()), WriteAccess::Unknown);  // a file in the way
  EXPECT_EQ(probeWriteAccess(""), WriteAccess::Unknown);
  EXPECT_FALSE(existsOnDisk(inTemp(dir, "new")));
  int entries = 0;
  // Counts every entry except the file made above; each comparison adds 0 or 1, so any trace left
  // by the probes makes the count non-zero.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "file";
  EXPECT_EQ(entries, 0);
}

#ifndef _WIN32
// A folder the process may not write to: denied, for the folder itself and for one to be made in it.
TEST(WriteAccessProbe, DeniedForAFolderOfAnotherUser) {
  // Only root can switch the child to another user id, so the test is skipped for anyone else.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to probe as another user";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  std::string locked = inTemp(dir, "locked");
  std::filesystem::create_directories(onDisk(locked));
  chmod(onDisk(locked).c_str(), 0555);
  pid_t child = fork();
  if (child == 0) {
    // Exit code 2 marks a failed user switch, kept apart from 1, which marks a wrong probe answer.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    bool denied = probeWriteAccess(locked.c_str()) == WriteAccess::Denied &&
                  probeWriteAccess((locked + "\\App\\Sub").c_str()) == WriteAccess::Denied;
    _exit(denied ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif
}  // namespace
