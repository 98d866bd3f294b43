/*
 * Runs each load test against a real GL window that the whole suite shares, while the environment
 * and log file are new for every test. A test first calls make_env, which attaches the window and
 * begins the test, then hands the returned Env to a load. Events gather in memory and log lines go
 * to a temporary file, which the helpers read back.
 */
#pragma once
// One small window for the compute, bandwidth, VRAM and stress loads, an
// environment per test with its own event log, and helpers to read the
// output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/regex.hpp"
#include "render/env.hpp"
#include "render/window.hpp"

namespace orv::testing_support {

class Loads2Gl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gl_ = create_gl(128, 128); }
  static void TearDownTestSuite() { close_gl(gl_.win); }

  void SetUp() override {
    // The window outlives each test, so a close request left by one would still be set in the
    // next.
    glfwSetWindowShouldClose(gl_.win, GLFW_FALSE);
    log_path_ = std::filesystem::temp_directory_path() /
                (std::string("orv_loads2_") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    std::filesystem::remove(log_path_);
    logger_ = std::make_unique<Logger>(log_path_);
  }
  void TearDown() override {
    // Env holds a raw pointer to the logger, so it must go first; the file is removed once the
    // logger is gone.
    env_.reset();
    logger_.reset();
    std::filesystem::remove(log_path_);
  }

  // A second call in one test destroys the previous Env, so references to it dangle, while events_
  // and the log keep growing.
  Env& make_env(bool verify = true, double verify_every = 0.3, std::string intensity = "normal") {
    SessionConfig cfg;
    cfg.intensity = intensity;
    cfg.verify = verify;
    cfg.verify_every = verify_every;
    env_ = std::make_unique<Env>(cfg, [this](const Json& e) { events_.push_back(e); }, control_,
                                 nullptr, logger_.get());
    env_->attach(gl_.win, gl_.ctx);
    env_->begin_test();
    return *env_;
  }

  std::vector<std::string> log_lines() const {
    std::ifstream in(log_path_);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Log lines without their "[hh:mm:ss] " stamp.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    // The stamp is 11 characters with its trailing space; shorter lines pass unchanged.
    for (const auto& l : log_lines()) out.push_back(l.size() > 11 ? l.substr(11) : l);
    return out;
  }

  static std::vector<std::string> keys(const LabelMap& m) {
    std::vector<std::string> out;
    for (auto it = m.begin(); it != m.end(); ++it) out.push_back(it.key());
    return out;
  }
  static std::string text(const LabelMap& m, const char* key) {
    const Json& v = m.at(key);
    // dump() would put quotes around a string, so only other values go through it.
    return v.is_string() ? v.get<std::string>() : v.dump();
  }
  static bool matches(const std::string& pattern, const std::string& s) {
    return Regex(pattern).search(s);
  }

  static inline GlWindow gl_;
  Control control_;
  std::vector<Json> events_;
  std::filesystem::path log_path_;
  std::unique_ptr<Logger> logger_;
  std::unique_ptr<Env> env_;
};

}  // namespace orv::testing_support
