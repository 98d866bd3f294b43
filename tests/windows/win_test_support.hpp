/*
 * Gives a test a temp folder at orv_(test name)_(process id)/label, so processes running at once
 * do not collide, and deletes it from the orv_ level down on destruction.
 */
#pragma once
// A scratch folder named with accents, removed at the end.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "core/util.hpp"

namespace orv::test {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& label) {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            utf8_path("orv_" + std::string(info ? info->name() : "x") + "_" + std::to_string(GetCurrentProcessId())) /
            utf8_path(label);
    std::error_code ec;
    // Clears leftovers under the same name; a second ScratchDir in one test would therefore wipe
    // the first.
    std::filesystem::remove_all(path_.parent_path(), ec);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // With an error code, a failed removal cannot throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_.parent_path(), ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orv::test
