// This build carries neither the session driver nor the desktop interface:
// each role says so plainly instead of pretending to run.
#include <cstdio>

#include "entry/run.hpp"

namespace orv {

int run_console_session(const SessionConfig&, const CliOptions&) {
  std::fputs("A execução de sessões de teste ainda não está disponível nesta versão.\n", stdout);
  std::fflush(stdout);
  return 0;
}

int run_worker(const SessionConfig&) {
  std::fputs("Erro: execução de sessão ainda não disponível nesta versão.\n", stderr);
  std::fflush(stderr);
  return 1;
}

int run_gui(std::string& error) {
  error = "a interface gráfica não faz parte desta compilação";
  return -1;
}

}  // namespace orv
