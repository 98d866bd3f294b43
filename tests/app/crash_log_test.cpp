/*
 * Runs the crashing child program on a scratch folder and checks that its crash.log holds a
 * header, the signal name, both threads' stacks and the closing line.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "run_child.hpp"

namespace fs = std::filesystem;

TEST(CrashLog, FatalSignalWritesEveryThreadsStack) {
  fs::path dir = fs::temp_directory_path() / ("orv_crash_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto r = run_child(ORV_CRASH_CHILD, {dir.string()});
  // The process still dies of its signal, so a parent sees the crash code.
  EXPECT_EQ(r.status, -SIGSEGV);
  std::ifstream in(dir / "crash.log");
  std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("\n===== "), std::string::npos) << log;
  EXPECT_NE(log.find(" Orvalen Teste de Placa de Vídeo 1.0 pid "), std::string::npos);
  EXPECT_NE(log.find("Erro fatal: SIGSEGV"), std::string::npos) << log;
  EXPECT_NE(log.find("--- Thread que falhou (tid "), std::string::npos);
  // This heading differs from the failing thread's, so it can only match another thread; the child
  // waits until its second thread is parked before crashing.
  EXPECT_NE(log.find("\n--- Thread (tid "), std::string::npos) << log;
  EXPECT_NE(log.find("crash_here"), std::string::npos) << log;
  EXPECT_NE(log.find("fim do relatório de falha"), std::string::npos);
  fs::remove_all(dir);
}
