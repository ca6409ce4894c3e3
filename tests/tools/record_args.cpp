// A stand-in for an installer's setup program: appends one line with its arguments and its
// current folder to the file named by KIV_RECORD, so that tests can see how it was started.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  const char* record = std::getenv("KIV_RECORD");
  if (!record) return 2;
  FILE* f = std::fopen(record, "ab");
  if (!f) return 3;
  std::fputs("args:", f);
  for (int i = 1; i < argc; i++) std::fprintf(f, "[%s]", argv[i]);
  std::error_code ec;
  std::fprintf(f, " cwd:%s\n", std::filesystem::current_path(ec).filename().string().c_str());
  std::fclose(f);
  return 0;
}
