#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "archive_builder.h"
#include "extract/extraction_job.h"
#include "installer/main_flow.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "test_support.h"

// Extraction into a fresh destination folder (made the current folder) from a module file
// written in another folder.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dest.path());
    installerState.runState = Running;
    installerState.overwriteAll = installerState.skipAll = false;
    std::memset(storedPassword, 0, sizeof storedPassword);
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  // Writes the module (a small stub followed by the archive) and extracts it; the exit code.
  int run(const std::string& archive, const std::string& moduleName = "setup.exe") {
    std::string path = putModule(archive, moduleName);
    extractArchive(path.c_str());
    return errorState.resultCode;
  }
  std::string putModule(const std::string& archive, const std::string& moduleName = "setup.exe",
                        const std::string& stub = "MZ-module-") {
    std::string path = modules.file(moduleName);
    writeWholeFile(path, stub + archive);
    return path;
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(dest.file(relative)); }
  std::string content(const std::string& relative) const { return readWholeFile(dest.file(relative)); }
  // The content of a file whose relative name is UTF-8.
  std::string contentU8(const std::string& relative) const {
    std::ifstream in(std::filesystem::path(dest.path()) / std::filesystem::u8path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool saw(const std::string& text) const { return ui.ui.allText().find(text) != std::string::npos; }

  ScopedUi ui;
  TempDir dest;
  TempDir modules;

 private:
  std::filesystem::path saved_;
};
