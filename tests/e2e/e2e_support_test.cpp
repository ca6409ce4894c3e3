// Support code of the end-to-end tests (in a *_test.cpp file so that it joins the test program).
#include <gtest/gtest.h>

#include "e2e_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace fs = std::filesystem;

extern char** environ;

// Starts the child and returns at once with its pid and the descriptor of its output. Standard
// output and standard error share one temporary file, and finishProgram reads it after the child
// has ended. When a temporary file cannot be made, the result keeps pid -1, and finishProgram then
// reports exit code -1 with no output.
RunningProgram startProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  RunningProgram running;
  char outName[] = "/tmp/kive2e-out-XXXXXX";
  int outFd = mkstemp(outName);
  if (outFd < 0) return running;
  // Unlinked at once, the file lives only as long as its descriptors, so nothing is left in /tmp.
  unlink(outName);
  int inFd = open("/dev/null", O_RDONLY);
  if (!options.input.empty()) {
    char inName[] = "/tmp/kive2e-in-XXXXXX";
    close(inFd);
    inFd = mkstemp(inName);
    unlink(inName);
    // A short write gives up before the fork and closes both files.
    if (write(inFd, options.input.data(), options.input.size()) != ssize_t(options.input.size())) {
      close(inFd);
      close(outFd);
      return running;
    }
    // Parent and child share the file offset, so the child would otherwise start reading at the
    // end of what was just written.
    lseek(inFd, 0, SEEK_SET);
  }
  int pipeFds[2] = {-1, -1};
  // If pipe fails, both ends stay -1 and standard output falls back to the output file.
  if (options.stdoutClosedPipe && pipe(pipeFds) != 0) pipeFds[0] = pipeFds[1] = -1;
  if (pipeFds[0] >= 0) close(pipeFds[0]);  // nobody will ever read
  // Everything the child needs is made before the fork: a test may run programs from two threads,
  // and a child that allocated could wait forever for a lock the other thread held at the fork.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment;
  // An inherited entry is dropped when options name it, so KIV_RECORD=/x replaces an inherited
  // KIV_RECORD instead of appearing twice.
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& kv : options.environment) replaced = replaced || kv.first == name;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& kv : options.environment) environment.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  // Built before the fork, like everything else here. Zero leaves the limit unset, since only a
  // nonzero fileSizeLimit applies it.
  const struct rlimit limit = {rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
  pid_t pid = fork();
  if (pid == 0) {
    if (options.stdinClosed) close(0);
    else dup2(inFd, 0);
    dup2(pipeFds[1] >= 0 ? pipeFds[1] : outFd, 1);
    dup2(outFd, 2);
    // Exit code 126 marks a failure to set up the child; 127 marks a failed execve.
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
    if (options.asUnprivilegedUser && geteuid() == 0) {
      // The group is changed first, because after giving up root the process could no longer
      // change it.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    if (options.fileSizeLimit) {
      // Unless asked otherwise, the write fails with an error instead of ending the process.
      signal(SIGXFSZ, options.fileSizeSignalDefault ? SIG_DFL : SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // A user's terminal leaves these at their default, whatever the test runner did.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    // execve searches no PATH, so argv[0] must be a path to the program.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(inFd);
  // The parent drops its write end, so only the child holds the pipe.
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  running.pid = pid;
  running.outFd = outFd;
  return running;
}

// Calling it again after it has finished returns the default result, because pid and descriptor
// are reset to -1.
ProcessResult finishProgram(RunningProgram& running) {
  ProcessResult result;
  int status = 0;
  if (running.pid > 0) waitpid(running.pid, &status, 0);
  if (running.outFd < 0) return result;
  // The child's writes moved the shared offset to the end, so the file is read from the start.
  lseek(running.outFd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(running.outFd, buf, sizeof buf)) > 0) result.output.append(buf, size_t(n));
  close(running.outFd);
  running.outFd = -1;
  // A child ended by a signal keeps exit code -1 and sets killedBy instead.
  if (running.pid > 0 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (running.pid > 0 && WIFSIGNALED(status)) result.killedBy = WTERMSIG(status);
  running.pid = -1;
  return result;
}

ProcessResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  RunningProgram running = startProgram(argv, options);
  return finishProgram(running);
}

std::string binaryDir() {
  const char* env = std::getenv("KIV_BINARY_DIR");
  // A non-empty KIV_BINARY_DIR in the environment takes precedence over the directory compiled in.
  return env && *env ? env : KIV_BINARY_DIR;
}

std::string binaryPath(const std::string& relative) {
  std::string p = binaryDir() + "/" + relative;
  // canonical resolves parts such as "../win32". Callers detect a missing binary by the empty
  // string.
  return fs::exists(p) ? fs::canonical(p).string() : std::string();
}

std::string shippedModule() { return binaryPath("../win32/kivsfx.exe"); }

std::string withoutWineNotes(const std::string& output) {
  std::string kept;
  size_t i = 0;
  while (i < output.size()) {
    size_t j = output.find('\n', i);
    j = j == std::string::npos ? output.size() : j + 1;
    // Each line is copied with its own newline. A last line without a newline, or one shorter than
    // five characters, is compared as it is.
    if (output.compare(i, 5, "wine:") != 0) kept += output.substr(i, j - i);
    i = j;
  }
  return kept;
}

Tree readTree(const std::string& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    TreeEntry e;
    struct stat st;
    // lstat reports a symbolic link itself, not its target. An entry that vanished during the walk
    // is skipped.
    if (lstat(it->path().c_str(), &st) != 0) continue;
    e.isDirectory = S_ISDIR(st.st_mode);
    if (!e.isDirectory) e.content = readWholeFile(it->path().string());
    // For example, 1500 s and 123 ns become 1500000000123.
    e.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    e.writable = (st.st_mode & S_IWUSR) != 0;
    // generic_string keeps keys with "/" on every platform.
    tree[fs::relative(it->path(), root).generic_string()] = e;
  }
  return tree;
}

// An empty result means the two trees match in every compared field.
std::string describeDifferences(const Tree& expected, const Tree& actual) {
  std::ostringstream out;
  for (const auto& [name, e] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) {
      out << "missing: " << name << "\n";
      continue;
    }
    const TreeEntry& a = it->second;
    if (a.isDirectory != e.isDirectory) out << "type differs: " << name << "\n";
    if (a.content != e.content) out << "content differs: " << name << "\n";
    if (a.mtimeNs != e.mtimeNs) out << "time differs: " << name << " " << e.mtimeNs << " vs " << a.mtimeNs << "\n";
    if (a.writable != e.writable) out << "read-only differs: " << name << "\n";
  }
  for (const auto& kv : actual)
    if (!expected.count(kv.first)) out << "unexpected: " << kv.first << "\n";
  return out.str();
}

void setMtime(const std::string& path, int64_t ns) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = time_t(ns / 1000000000);
  // For example, 1500000000123 ns splits into 1500 s and 123 ns. AT_SYMLINK_NOFOLLOW sets the
  // times of a link itself.
  ts[0].tv_nsec = ts[1].tv_nsec = long(ns % 1000000000);
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

#endif
