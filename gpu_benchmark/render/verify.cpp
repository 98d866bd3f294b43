/*
 * Hashes pixels read back from the GPU, compares each hash with one taken at the start, and logs
 * what fails. init_reference has to run before check, which passes without drawing while no
 * reference exists. Both get their hash from frame_digest, which draws off-screen, reads the
 * pixels back and hands them to digest_pixels. The detector proof goes through digest_pixels too,
 * so it exercises the comparison that check depends on. Failures from either path end in fail,
 * which updates the shared error list and count.
 */
#include "render/verify.hpp"

#include <blake2.h>
#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "core/util.hpp"
#include "render/env.hpp"

namespace orv {

std::vector<std::uint8_t> blake2b_digest(const void* data, std::size_t len, std::size_t outlen) {
  if (outlen < 1 || outlen > 64) throw std::invalid_argument("blake2b: tamanho de resumo inválido");
  std::vector<std::uint8_t> out(outlen);
  // Empty input may come with a null pointer, so a zero length is given a real address; no byte of
  // it is hashed.
  static const std::uint8_t empty = 0;
  if (::blake2b(out.data(), len ? data : &empty, nullptr, outlen, len, 0) != 0)
    throw std::runtime_error("blake2b falhou");
  return out;
}

std::vector<std::uint8_t> with_flipped_bit(std::span<const std::uint8_t> bytes, std::size_t at,
                                           int bit) {
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  // An index past the end lands on the last byte, and the bit number wraps at 8: bit 9 flips bit 1
  // (mask 0x02). Empty input comes back unchanged.
  if (!copy.empty()) copy[std::min(at, copy.size() - 1)] ^= static_cast<std::uint8_t>(1u << (bit & 7));
  return copy;
}

VerifyLog::VerifyLog(Env& e) : env(e) {}

namespace {
std::string reading_text(const std::optional<double>& v) {
  return v ? fmt::format("{}", *v) : std::string("--");
}
}  // namespace

void VerifyLog::fail(std::string_view detail) {
  std::optional<SensorSample> s = env.monitor ? env.monitor->last() : std::nullopt;
  std::optional<double> temp = s ? s->temp() : std::nullopt;
  std::optional<double> clock = s ? (*s)[SensorColumn::clock] : std::nullopt;
  // Past MAX_KEPT a failure is still logged and counted, so count can exceed the length of errors.
  if (errors.size() < MAX_KEPT) {
    VerifyFailure f;
    f.t = std::round(now() * 10.0) / 10.0;
    f.detalhe = std::string(detail);
    f.temp = temp;
    f.clock = clock;
    errors.push_back(std::move(f));
  }
  env.log(fmt::format("ERRO DE VERIFICAÇÃO: {} (temp={}, clock={})", detail, reading_text(temp),
                      reading_text(clock)));
  count += 1;
}

void VerifyLog::record_detector(bool caught) {
  // One miss is final: an absent value counts as true, so caught, missed, caught gives true,
  // false, false.
  detector = detector.value_or(true) && caught;
  if (!caught) fail(DETAIL_DETECTOR_BLIND);
}

bool VerifyLog::prove_detector(std::span<const std::uint8_t> reference, std::size_t at,
                               const std::function<bool(std::vector<std::uint8_t>&)>& detects,
                               int bit) {
  std::vector<std::uint8_t> planted = with_flipped_bit(reference, at, bit);
  const bool caught = detects(planted);
  record_detector(caught);
  return caught;
}

VerifyReport VerifyLog::report() const {
  VerifyReport r;
  r.verificacao.detector_comprovado = detector;
  r.verificacao.checks = checks;
  r.verificacao.erros = count;
  r.verificacao.lista = errors;
  r.errors = count;
  return r;
}

FrameVerifier::FrameVerifier(Env& e, DrawFn fn, int sz) : VerifyLog(e), draw_fn(std::move(fn)), size(sz) {
  fbo = Framebuffer::create();
  color_rb = Renderbuffer::create(GL_RGBA8, size, size);
  depth_rb = Renderbuffer::create(GL_DEPTH_COMPONENT24, size, size);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.id());
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_rb.id());
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_rb.id());
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // Unbinding comes before the status test, so the throw leaves the default framebuffer bound.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    throw std::runtime_error(fmt::format(
        "Framebuffer de verificação incompleto (status 0x{:04X})", static_cast<unsigned>(status)));
}

FrameVerifier::~FrameVerifier() { FrameVerifier::release(); }

void FrameVerifier::release() noexcept { orv::release(fbo, color_rb, depth_rb); }

Digest16 FrameVerifier::frame_digest() {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.id());
  glViewport(0, 0, size, size);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw_fn(1.0, Resolution{static_cast<double>(size), static_cast<double>(size)});
  glFinish();
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 3);
  // Rows must be packed without padding to fit px: at size 255 a row is 765 bytes, which the
  // default alignment of 4 would stretch to 768 and write past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, env.fw, env.fh);
  const Digest16 d = digest_pixels(px);
  last_pixels_ = std::move(px);
  return d;
}

Digest16 FrameVerifier::digest_pixels(std::vector<std::uint8_t>& px) {
  if (readback_hook) readback_hook(px);
  return blake2b_fixed<16>(px.data(), px.size());
}

void FrameVerifier::init_reference() {
  Digest16 a = frame_digest();
  Digest16 b = frame_digest();
  if (a == b) {
    // Set before the proof, because the lambda dereferences ref. At 256 x 256 the flipped byte is
    // 196608 / 2 = 98304, the first of row 128.
    ref = a;
    // The lowest bit of one channel in the middle of the frame: the
    // smallest change a pixel can show.
    prove_detector(last_pixels_, last_pixels_.size() / 2,
                   [&](std::vector<std::uint8_t>& planted) { return digest_pixels(planted) != *ref; });
  } else {
    enabled = false;
    note = NOTE_NONDETERMINISTIC;
  }
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<std::uint8_t>().swap(last_pixels_);
}

bool FrameVerifier::check() {
  if (!enabled || !ref) return true;
  checks += 1;
  const Digest16 d = frame_digest();
  std::vector<std::uint8_t>().swap(last_pixels_);
  if (d != *ref) {
    fail(DETAIL_DIVERGED);
    return false;
  }
  return true;
}

std::unique_ptr<FrameVerifier> make_verifier(Env& env, DrawFn draw) {
  if (!env.verify) return nullptr;
  auto v = std::make_unique<FrameVerifier>(env, std::move(draw));
  // Runs before init_reference, so a readback_hook set here also affects the reference.
  if (env.on_verifier) env.on_verifier(*v);
  return v;
}

}  // namespace orv
