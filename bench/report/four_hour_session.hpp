/*
 * Builds one complete Report in memory from constants and sine waves, with nothing measured on a
 * real card. Metadata is filled first, then the segments, then the sensor samples; summarize comes
 * last because it reads both finished lists.
 */
#pragma once
// The report of a four-hour session: 30 segments with a 2000-point series
// each, 28 800 sensor samples (two a second). Shared by the report
// benchmark and the test that holds "resultados.json" to its format.
#include <cmath>
#include <string>

#include "core/records.hpp"
#include "report/summary.hpp"

namespace orv::bench_data {

inline Report four_hour_session() {
  Report rep;
  rep.meta.data = "15/12/2026 08:30:00";
  rep.meta.versao = "1.0";
  rep.meta.gpu_nome = "NVIDIA GeForce RTX 3060";
  rep.meta.os.numero = "2285";
  rep.meta.os.cliente = "Loja Central";
  rep.meta.arquivo = "2285_Loja_Central";
  rep.meta.config = Json::object();
  rep.meta.config["Duração solicitada"] = "4h00min";
  rep.system.gpu = Json::object();
  rep.system.gpu["GPU selecionada"] = "NVIDIA GeForce RTX 3060";
  rep.system.sistema = Json::object();
  rep.system.sistema["Sistema operacional"] = "Linux";

  // Each segment owns a slot of 14400 / 30 = 480 s.
  const double seg = 14400.0 / 30;
  const char* ids[] = {"geometria", "fractal", "alu", "hotspot", "textura", "compute", "banda", "vram", "jogo", "estresse"};
  for (int i = 0; i < 30; ++i) {
    TestResult r;
    // The ten ids repeat three times: i = 23 gives ids[3], "hotspot", with "(rodada 3/3)" in its
    // name.
    r.id = ids[i % 10];
    r.base_nome = r.id;
    r.nome = r.id + " (rodada " + std::to_string(i / 10 + 1) + "/3)";
    r.descricao = "Segmento de carga";
    r.status = ST_PASSOU;
    r.inicio = i * seg;
    // Ends 2 s before the next slot: segment 1 covers 480 to 958 s and segment 2 starts at 960.
    r.duracao = seg - 2;
    r.info = std::vector<std::string>{};
    r.eventos = std::vector<SystemEvent>{};
    r.fps = FrameRate{28000, 60 - i * 0.1, 40, 75, 45, 16.6, 25};
    SensorStats s;
    // 480 s at two samples a second. This count and the ranges below are fixed by hand, not
    // computed from rep.samples.
    s.samples = 960;
    s.keys[SensorColumn::temp] = MinAvgMax{55, 70, 80};
    s.keys[SensorColumn::util] = MinAvgMax{90, 98, 100};
    s.keys[SensorColumn::clock] = MinAvgMax{1500, 1800, 1900};
    s.keys[SensorColumn::power] = MinAvgMax{120, 150, 170};
    r.sensors = s;
    r.verificacao = Verification{120, 0, {}};
    r.metrics["GFLOPS"] = 1234.5;
    // Times count from the segment's own start, 0.24 s apart, so the last point is at 479.76 s.
    for (int k = 0; k < 2000; ++k) r.series.emplace_back(k * seg / 2000, 60 + std::sin(k * 0.01) * 5);
    r.series_label = "FPS";
    rep.results.push_back(std::move(r));
  }
  for (int i = 0; i < 28800; ++i) {
    SensorSample s;
    s.t = i * 0.5;
    s[SensorColumn::temp] = 60 + 15 * std::sin(i * 0.001);
    s[SensorColumn::hotspot] = 72 + 15 * std::sin(i * 0.001);
    s[SensorColumn::mtemp] = 70;
    s[SensorColumn::util] = 98;
    s[SensorColumn::mem_mb] = 4096;
    s[SensorColumn::clock] = 1850;
    s[SensorColumn::mclock] = 7000;
    s[SensorColumn::power] = 150;
    s[SensorColumn::fan] = 60;
    rep.samples.push_back(s);
  }
  rep.summary = summarize(rep.results, rep.samples);
  return rep;
}

}  // namespace orv::bench_data
