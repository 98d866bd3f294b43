#pragma once
// The game simulation test: the game scene in the shared frame loop, with a
// heavy/light load cycle, reported as FPS, 1 % low and frame times, and a
// verifier that also reads back scattered samples of the texture pool.
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "loads/game/game_scene.hpp"
#include "render/verify.hpp"

namespace orv {

class Env;

// Checks the reference frame like FrameVerifier and, on every check, 24
// samples of the texture pool; the pool samples are compared even when
// frame checking was switched off.
class GameVerifier : public FrameVerifier {
 public:
  GameVerifier(Env& env, DrawFn draw_fn, GameScene& scene);
  void init_reference() override;
  bool check() override;

  GameScene& scene;
};

// What the report shows of a game run, from the scene after calibration.
struct GameFigures {
  std::string level;  // intensity key
  int fw = 0, fh = 0;
  double scale = 1.0;
  std::int64_t triangles = 0;  // per scene pass
  int shadow_size = 0;
  int pcf = 0;
  int msaa = 0;
  int pool_mb = 0;
  int pool_arrays = 0;
  bool has_stream = false;
  int stream_rows = 0;
  double heavy_s = 0, light_s = 0;
  int nlights = 0;
  int particles = 0;
};
GameFigures game_figures(const GameScene& scene, int fw, int fh);

// The thirteen metrics in their order and formats.
LabelMap game_metrics(const GameFigures& g, const std::optional<FrameRate>& fps);

// The below-30-FPS warning, or nothing.
std::optional<std::string> game_fps_warning(const GameFigures& g,
                                            const std::optional<FrameRate>& fps);

inline constexpr const char* GAME_INFO =
    "Carga de jogo realista (sombras, luzes, MSAA, bloom, partículas): mede FPS, 1% low e "
    "estabilidade do tempo de quadro.";

TestOutput test_jogo(Env& env, double dur);
// The same with the machine's free-RAM reading replaced (tests).
TestOutput test_jogo(Env& env, double dur, const FreeRamFn& free_ram);

}  // namespace orv
