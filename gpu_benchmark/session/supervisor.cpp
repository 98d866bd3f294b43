#include "session/supervisor.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/util.hpp"

namespace orv {

namespace {

std::optional<int> int_of(const Json& ev, const char* key) {
  auto it = ev.find(key);
  if (it == ev.end() || !it->is_number()) return std::nullopt;
  auto v = parse_number(*it);
  if (!v || *v < 0 || *v > 1e6) return std::nullopt;
  return static_cast<int>(*v);
}

// Whether the worker says the record of the event's test is in the folder
// (workers that do not say so always wrote it first).
bool recorded_flag(const Json& ev) {
  auto it = ev.find("gravado");
  return it == ev.end() || !it->is_boolean() || it->get<bool>();
}

}  // namespace

void SilenceWatch::heard(double now) {
  last_ = now;
  silent_ = 0;
  seemed_ = false;
}

SilenceWatch::Verdict SilenceWatch::look(double now, double limit) {
  silent_ += std::clamp(now - last_, 0.0, max_step_);
  last_ = now;
  if (silent_ < limit) {
    seemed_ = false;
    return Verdict::talking;
  }
  if (!seemed_) {
    seemed_ = true;
    return Verdict::seems_silent;
  }
  return Verdict::silent;
}

void RunSupervisor::begin_run() { *this = RunSupervisor(); }

void RunSupervisor::observe(const Json& ev) {
  if (!ev.is_object()) return;
  const std::string type = event_text(ev, "type");
  if (type == "plan") {
    plan_.clear();
    total_planned_ = 0;
    const Json segs = ev.value("segments", Json::array());
    if (segs.is_array()) {
      for (const auto& s : segs) {
        if (!s.is_object()) continue;
        PlannedSegment p;
        p.name = event_text(s, "name");
        p.dur = parse_number(s.value("dur", Json())).value_or(0.0);
        p.kind = event_text(s, "kind");
        total_planned_ += p.dur;
        plan_.push_back(std::move(p));
      }
    }
    plan_known_ = true;
  } else if (type == "test_start") {
    worker_tested_ = true;
    current_ = ev;
    current_ended_ = false;
    seg_idx_ = int_of(ev, "idx").value_or(0);
    if (auto t = parse_number(ev.value("t", Json()))) last_t_ = *t;
  } else if (type == "tick") {
    if (auto t = parse_number(ev.value("t", Json()))) last_t_ = *t;
  } else if (type == "test_end") {
    // A record the worker could not write is not in the report yet.
    if (current_ && int_of(ev, "idx") == seg_idx_) current_ended_ = recorded_flag(ev);
  } else if (type == "hung") {
    if (recorded_flag(ev)) hung_done_ = int_of(ev, "done");
    if (auto it = ev.find("fase"); it != ev.end() && it->is_boolean() && it->get<bool>())
      hung_phase_ = event_text(ev, "name");
  } else if (type == "error") {
    // A worker that cannot use its folder says so before anything else.
    if (auto it = ev.find("pasta"); it != ev.end() && it->is_boolean() && it->get<bool>())
      folder_refused(event_text(ev, "text"));
  } else if (type == "done" || type == "aborted") {
    finished_ = true;
    aborted_ = type == "aborted";
  }
}

ExitPlan RunSupervisor::on_exit(int code) {
  // A relaunched worker that refused the card leaves the failures of the
  // earlier workers in a partial report: it is made final.
  if (finished_ && aborted_ && restarts_ > 0) return final_plan(code, true);
  if (finished_) return ExitPlan{ExitStep::finished, code};
  if (folder_error_) {
    // Nothing planned, nothing recorded: the reason was said, and that is all.
    if (!plan_known_) return ExitPlan{ExitStep::finished, code};
    // The folder's refusal ended this worker, not a fault: the records of
    // the earlier workers are made final, with nothing added against the card.
    ExitPlan p = final_plan(code, true);
    p.folder_refused = true;
    return p;
  }
  // A worker that returned normally without planning anything ran no test
  // (it said why in an error event): there is no folder to recover.
  if (code == 0 && plan_.empty()) return ExitPlan{ExitStep::finished, code};
  const bool may_relaunch = !stopping_ && restarts_ < MAX_RELAUNCHES && plan_known_;
  if (may_relaunch) {
    // The worker recorded the hung test itself before it ended.
    if (hung_done_) return decide(code, true, hung_done_);
    // Died between two segments: every test so far is in the report.
    if (current_ && current_ended_) return decide(code, true, seg_idx_);
    if (current_ && seg_idx_ != 0 && current_kind() == "internal") {
      pending_code_ = code;
      pending_done_ = seg_idx_;
      ExitPlan p{ExitStep::record_crash, code};
      p.test = current_;
      p.last_t = last_t_;
      p.test_name = event_text(*current_, "name");
      return p;
    }
    // Died after its plan and before its first test: the set-up failure is
    // recorded and a fresh worker starts again at the same point.
    if (died_in_setup()) {
      pending_code_ = code;
      pending_done_ = resume_point_;
      ExitPlan p{ExitStep::record_crash, code};
      p.test = setup_record();
      p.last_t = last_t_;
      p.test_name = SETUP_NAME;
      return p;
    }
  }
  return final_plan(code, hung_done_.has_value() || (current_ && current_ended_));
}

ExitPlan RunSupervisor::after_crash_recorded(bool recorded) {
  // A stop that came while the crash was being recorded ends the run.
  if (recorded && !stopping_) return decide(pending_code_, true, pending_done_);
  return final_plan(pending_code_, recorded);
}

Json RunSupervisor::setup_record() const {
  Json rec{{"type", "test_start"}, {"id", SETUP_ID}, {"name", SETUP_NAME}, {"kind", "internal"},
           {"desc", SETUP_DESC}, {"t", last_t_}};
  // Ended by its own watchdog in a phase of the set-up: a hang, not a crash.
  if (hung_phase_) rec["travou_em"] = *hung_phase_;
  return rec;
}

ExitPlan RunSupervisor::decide(int code, bool recorded, std::optional<int> done) {
  if (done && *done < static_cast<int>(plan_.size())) {
    ExitPlan p{ExitStep::relaunch, code};
    p.resume_done = *done;
    next_resume_point_ = *done;
    p.last_t = last_t_;
    if (current_) p.test_name = event_text(*current_, "name");
    return p;
  }
  return final_plan(code, recorded);
}

void RunSupervisor::relaunched() {
  // The test that ended the last worker is in the report by now (recorded by
  // its watchdog, by crash recovery, or ended normally): a new worker that
  // dies before its own first test must not record it a second time.
  hung_done_.reset();
  hung_phase_.reset();
  current_.reset();
  current_ended_ = false;
  worker_tested_ = false;
  resume_point_ = next_resume_point_;
  ++restarts_;
}

ExitPlan RunSupervisor::stopped_before_relaunch(const ExitPlan& relaunch) {
  stopping_ = true;
  ExitPlan p{ExitStep::final_recovery, relaunch.code};
  p.stopped = true;
  p.last_t = relaunch.last_t;
  p.test_name = relaunch.test_name;
  for (std::size_t i = static_cast<std::size_t>(std::max(0, relaunch.resume_done)); i < plan_.size(); ++i)
    p.remaining.push_back(plan_[i].name);
  return p;
}

std::string RunSupervisor::current_kind() const {
  if (!current_) return {};
  std::string kind = event_text(*current_, "kind");
  if (kind.empty() && seg_idx_ >= 1 && seg_idx_ <= static_cast<int>(plan_.size()))
    kind = plan_[static_cast<std::size_t>(seg_idx_ - 1)].kind;
  return kind;
}

ExitPlan RunSupervisor::final_plan(int code, bool recorded) const {
  ExitPlan p{ExitStep::final_recovery, code};
  p.last_t = last_t_;
  // A worker that died in its set-up had recorded nothing after its
  // resume point.
  const int from = died_in_setup() ? resume_point_ : seg_idx_;
  for (std::size_t i = static_cast<std::size_t>(std::max(0, from)); i < plan_.size(); ++i)
    p.remaining.push_back(plan_[i].name);
  if (!recorded) p.test = died_in_setup() ? std::optional<Json>(setup_record()) : current_;
  if (current_) p.test_name = event_text(*current_, "name");
  return p;
}

std::string hung_message(const std::string& test_name) {
  return "⚠ A placa de vídeo parou de responder em \"" + test_name +
         "\" — registrado no relatório. Reiniciando para continuar com os próximos testes…";
}

std::string hung_event_message(const Json& ev) {
  const std::string name = event_text(ev, "name");
  // A phase outside the tests (a report write, the set-up): nothing was
  // recorded by the worker; what follows records it.
  if (ev.value("fase", false))
    return "⚠ O processo de teste travou em \"" + name + "\" e foi encerrado pelo seu vigia.";
  return hung_message(name);
}

std::string crash_during_test_message(const std::string& test_name) {
  return "O teste terminou inesperadamente em \"" + test_name +
         "\" (possível reset do driver). Registrado como falha; continuando com os próximos testes…";
}

std::string final_recovery_message(int code) {
  return "O teste terminou inesperadamente (código " + std::to_string(code) +
         "). Possível travamento ou reset do driver. Gerando relatório com os dados coletados…";
}

std::string folder_refused_message() {
  return "A pasta do relatório não aceita mais arquivos: o teste não pode continuar. Gerando o relatório com os dados "
         "coletados…";
}

std::string silent_worker_message(double seconds) {
  return fmt::format("O processo de teste ficou {:.0f} s sem dar sinal de vida; encerrado.", seconds);
}

}  // namespace orv
