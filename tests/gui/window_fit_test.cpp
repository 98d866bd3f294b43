// The customer's window on the laptop and desktop screens customers bring
// in: 1366 x 768 and 1920 x 1080, at 100 %, 125 % and 150 %, with and
// without a Windows taskbar (about 40 pixels) at the bottom. The window
// with its frame, its buttons and its contact footer stay inside what the
// screen has free; the scrolling part above the buttons takes the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/run_process.hpp"

namespace fs = std::filesystem;

namespace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool inside(const Rect& o) const { return x >= o.x && y >= o.y && right() <= o.right() && bottom() <= o.bottom(); }
};

std::string text(const Rect& r) { return fmt::format("{}x{}+{}+{}", r.w, r.h, r.x, r.y); }

struct Probe {
  std::multimap<std::string, Rect> rects;
  int scroll_range = -1;
  const Rect& one(const std::string& name) const { return rects.find(name)->second; }
};

Probe run_probe(int width, int height, double scale, int taskbar, const fs::path& dir) {
  const fs::path config = dir / fmt::format("tela_{}x{}.json", width, height);
  std::ofstream(config) << fmt::format(
      R"({{"screens": [{{"name": "tela", "x": 0, "y": 0, "width": {}, "height": {}, "logicalDpi": 96, "dpr": 1}}]}})",
      width, height);
  const std::string name = fmt::format("janela_{}x{}_{:.0f}pct{}", width, height, scale * 100, taskbar ? "_barra" : "");
  auto r = orv::run_process({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen:configfile=" + config.string(),
                             fmt::format("QT_SCALE_FACTOR={}", scale), "HOME=" + dir.string(), ORV_FIT_PROBE, name,
                             std::to_string(taskbar)},
                            120);
  Probe p;
  EXPECT_EQ(r.code, 0) << name << "\n" << r.err;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string key;
    f >> key;
    if (key == "scroll_range") {
      f >> p.scroll_range;
      continue;
    }
    Rect rect;
    if (f >> rect.x >> rect.y >> rect.w >> rect.h) p.rects.emplace(key, rect);
  }
  return p;
}

}  // namespace

TEST(WindowFit, LaptopAndDesktopScreensAtEachScale) {
  const fs::path dir = fs::temp_directory_path() / ("orv_fit_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Screen {
    int w, h;
  };
  for (Screen s : {Screen{1366, 768}, Screen{1920, 1080}})
    for (double scale : {1.0, 1.25, 1.5})
      for (int taskbar : {0, 40}) {
        const std::string what = fmt::format("{}x{} a {:.0f}%{}", s.w, s.h, scale * 100, taskbar ? " com barra" : "");
        SCOPED_TRACE(what);
        Probe p = run_probe(s.w, s.h, scale, taskbar, dir);
        ASSERT_EQ(p.rects.count("area"), 1u);
        const Rect area = p.one("area");
        // The screen, in logical pixels, less the taskbar.
        EXPECT_EQ(area.w, static_cast<int>(std::lround(s.w / scale)));
        EXPECT_EQ(area.bottom(), static_cast<int>(std::lround(s.h / scale)) - static_cast<int>(std::ceil(taskbar / scale)));
        const Rect window = p.one("window");
        EXPECT_TRUE(p.one("frame").inside(area)) << text(p.one("frame")) << " fora de " << text(area);
        // Also with the title bar and borders a desktop draws around it.
        EXPECT_TRUE(p.one("allowance").inside(area)) << text(p.one("allowance")) << " fora de " << text(area);
        ASSERT_EQ(p.rects.count("button"), 4u);
        ASSERT_EQ(p.rects.count("link"), 2u);
        for (const auto& key : {"button", "link"})
          for (auto [it, end] = p.rects.equal_range(key); it != end; ++it)
            EXPECT_TRUE(it->second.inside(window)) << key << " " << text(it->second) << " fora de " << text(window);
        // The scrolling part ends where the buttons begin and holds more
        // than a few lines.
        const Rect scroll = p.one("scroll");
        EXPECT_TRUE(scroll.inside(window));
        for (auto [it, end] = p.rects.equal_range("button"); it != end; ++it) EXPECT_LE(scroll.bottom(), it->second.y);
        EXPECT_GE(scroll.h, 200);
        // Where the screen has room for everything, nothing scrolls.
        if (s.h / scale >= 900) {
          EXPECT_EQ(p.scroll_range, 0);
        }
      }
  fs::remove_all(dir);
}
