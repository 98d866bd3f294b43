#pragma once
// Result verification. VerifyLog counts the checks a test makes and records
// its failures; FrameVerifier renders one fixed frame off-screen, digests
// its pixels and compares the digest with the one taken at the start: a
// card that still runs but computes wrong pixels shows up here.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "render/gl_objects.hpp"

namespace orv {

class Env;

// BLAKE2b (RFC 7693, no key) with an N-byte digest; N is a parameter of the
// hash, not a truncation of a longer one.
std::vector<std::uint8_t> blake2b_digest(const void* data, std::size_t len, std::size_t outlen);
template <std::size_t N>
std::array<std::uint8_t, N> blake2b_fixed(const void* data, std::size_t len) {
  static_assert(N >= 1 && N <= 64);
  std::vector<std::uint8_t> d = blake2b_digest(data, len, N);
  std::array<std::uint8_t, N> out{};
  std::copy(d.begin(), d.end(), out.begin());
  return out;
}
using Digest16 = std::array<std::uint8_t, 16>;

// Width and height handed to a draw callback by the verifier.
struct Resolution {
  double w = 0;
  double h = 0;
};
// Draws one frame of a test at time t (seconds since the measurement
// start) into the bound framebuffer. The frame loop passes no resolution;
// the verifier passes its own, and the frame must then depend on (t, res)
// alone.
using DrawFn = std::function<void(double t, std::optional<Resolution> res)>;

// A copy of `bytes` with bit `bit` (0 = lowest) of byte `at` flipped: the
// planted fault a detector must catch before its test relies on it. The
// card's own memory is never touched.
std::vector<std::uint8_t> with_flipped_bit(std::span<const std::uint8_t> bytes, std::size_t at,
                                           int bit = 0);

struct VerifyReport {
  Verification verificacao;
  std::int64_t errors = 0;
};

class VerifyLog {
 public:
  static constexpr std::size_t MAX_KEPT = 50;

  explicit VerifyLog(Env& env);
  virtual ~VerifyLog() = default;
  VerifyLog(const VerifyLog&) = delete;
  VerifyLog& operator=(const VerifyLog&) = delete;

  // Records one failure with the newest sensor reading and logs
  // "ERRO DE VERIFICAÇÃO: {detail} (temp=..., clock=...)".
  void fail(std::string_view detail);
  VerifyReport report() const;

  // Records whether one detector of this test caught its planted fault. A
  // detector that missed it cannot be trusted with the real results: that
  // is a failure of the test in its own right.
  void record_detector(bool caught);
  // Flips bit `bit` of byte `at` in a copy of `reference` (data the test
  // read back and trusts), hands the copy to `detects` and records whether
  // it reported the difference. Any verified test can prove its own
  // detector this way, whatever it compares.
  bool prove_detector(std::span<const std::uint8_t> reference, std::size_t at,
                      const std::function<bool(std::vector<std::uint8_t>& planted)>& detects,
                      int bit = 0);

  static constexpr const char* DETAIL_DETECTOR_BLIND =
      "a própria verificação está com defeito: não detectou uma falha plantada de propósito numa "
      "cópia do resultado, e os resultados deste teste não puderam ser conferidos";

  Env& env;
  std::int64_t checks = 0;             // tests with checks of their own add to it
  std::vector<VerifyFailure> errors;   // the first 50 failures
  std::optional<std::string> note;     // why verification was switched off
  bool enabled = true;
  std::int64_t count = 0;              // all failures
  std::optional<bool> detector;        // absent until a detector was tried
};

class FrameVerifier : public VerifyLog {
 public:
  static constexpr const char* NOTE_NONDETERMINISTIC =
      "Renderização não determinística neste driver: verificação de imagem desativada.";
  static constexpr const char* DETAIL_DIVERGED =
      "o quadro de referência renderizado divergiu (artefato ou erro de cálculo na GPU)";

  // Creates the size x size off-screen framebuffer (RGBA8 colour and depth
  // renderbuffers) in the current context.
  FrameVerifier(Env& env, DrawFn draw_fn, int size = 256);
  ~FrameVerifier() override;

  // Two digests in a row: equal ones become the reference, different ones
  // switch verification off with the note.
  virtual void init_reference();
  // One check; true when it passed or was not performed.
  virtual bool check();
  virtual void release() noexcept;

  // The digest of the verification frame (t = 1.0 at size x size); leaves
  // the window's framebuffer bound with a whole-window viewport.
  Digest16 frame_digest();

  DrawFn draw_fn;
  int size;
  std::optional<Digest16> ref;
  Framebuffer fbo;
  Renderbuffer color_rb;
  Renderbuffer depth_rb;

  // Test seam: called on the read-back pixel bytes before they are digested
  // (to simulate a corrupted frame without a faulty card), and on the
  // damaged copy that proves the detector.
  std::function<void(std::vector<std::uint8_t>& pixels)> readback_hook;

 private:
  Digest16 digest_pixels(std::vector<std::uint8_t>& px);
  std::vector<std::uint8_t> last_pixels_;  // kept only while the reference is taken
};

// A FrameVerifier for the draw callback when verification is on, else null.
std::unique_ptr<FrameVerifier> make_verifier(Env& env, DrawFn draw);

}  // namespace orv
