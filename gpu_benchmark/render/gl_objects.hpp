#pragma once
// Thin object layer over the OpenGL objects the tests create: move-only
// handles that own one GL name each, with an empty state. Destroying a
// handle releases its object (skipping empty handles and never throwing),
// so a test's clean-up runs on every exit path just by leaving scope; the
// explicit `release` exists for the order in which a test must let go of
// its objects (verifier first, then its own).
//
// Every handle must be created and released on the thread that owns the
// context (the session thread).
#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace orv {

// True when some OpenGL context is current on this thread. Handles skip
// their delete call without one (after the window has been torn down the
// driver already freed everything).
bool gl_context_current() noexcept;

namespace detail {
// One function per kind: deletes one name of that kind.
struct ProgramKind { static void destroy(GLuint id) noexcept; };
struct BufferKind { static void destroy(GLuint id) noexcept; };
struct TextureKind { static void destroy(GLuint id) noexcept; };
struct FramebufferKind { static void destroy(GLuint id) noexcept; };
struct RenderbufferKind { static void destroy(GLuint id) noexcept; };
struct VertexArrayKind { static void destroy(GLuint id) noexcept; };
struct QueryKind { static void destroy(GLuint id) noexcept; };
}  // namespace detail

template <class Kind>
class GlHandle {
 public:
  GlHandle() = default;
  // Takes ownership of an existing name (0 gives an empty handle).
  explicit GlHandle(GLuint id) noexcept : id_(id) {}
  ~GlHandle() { release(); }
  GlHandle(const GlHandle&) = delete;
  GlHandle& operator=(const GlHandle&) = delete;
  GlHandle(GlHandle&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  GlHandle& operator=(GlHandle&& o) noexcept {
    if (this != &o) {
      release();
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }

  GLuint id() const noexcept { return id_; }
  bool empty() const noexcept { return id_ == 0; }
  explicit operator bool() const noexcept { return id_ != 0; }

  // Deletes the object and leaves the handle empty; harmless on an empty one.
  void release() noexcept {
    if (id_ != 0) {
      if (gl_context_current()) Kind::destroy(id_);
      id_ = 0;
    }
  }

 protected:
  GLuint id_ = 0;
};

class Buffer : public GlHandle<detail::BufferKind> {
 public:
  using GlHandle::GlHandle;
  // A new buffer name (no storage yet).
  static Buffer create();
  // Creates a buffer bound to `target` with `bytes` of storage filled from
  // `data` (nullptr leaves it undefined). Throws std::runtime_error with the
  // driver's error name when the storage cannot be allocated.
  static Buffer create(GLenum target, std::size_t bytes, const void* data,
                       GLenum usage = GL_STATIC_DRAW);
};

class Texture : public GlHandle<detail::TextureKind> {
 public:
  using GlHandle::GlHandle;
  static Texture create();
};

class Framebuffer : public GlHandle<detail::FramebufferKind> {
 public:
  using GlHandle::GlHandle;
  static Framebuffer create();
};

class Renderbuffer : public GlHandle<detail::RenderbufferKind> {
 public:
  using GlHandle::GlHandle;
  static Renderbuffer create();
  // Bound, with storage of `format` at width x height.
  static Renderbuffer create(GLenum format, int width, int height);
};

class VertexArray : public GlHandle<detail::VertexArrayKind> {
 public:
  using GlHandle::GlHandle;
  static VertexArray create();
};

class Query : public GlHandle<detail::QueryKind> {
 public:
  using GlHandle::GlHandle;
  static Query create();
};

class Program : public GlHandle<detail::ProgramKind> {
 public:
  using GlHandle::GlHandle;
  // Compiles and links; throws std::runtime_error carrying the driver's
  // info log when a stage does not compile or the program does not link.
  static Program build(std::string_view vertex_src, std::string_view fragment_src);
  static Program compute(std::string_view compute_src);

  void use() const { glUseProgram(id_); }
  // -1 when the program has no such active uniform (the compiler drops
  // unused ones), in which case the setters below do nothing.
  GLint location(const char* name) const;
  // The program must be in use.
  void set(const char* name, int v) const;
  void set(const char* name, float v) const;
  void set(const char* name, float x, float y) const;
  void set(const char* name, float x, float y, float z) const;
  void set(const char* name, float x, float y, float z, float w) const;
};

// Compiles one shader stage; throws std::runtime_error with the stage name
// and the driver's log. The returned name must be deleted by the caller.
GLuint compile_shader(GLenum stage, std::string_view src);

// Name of an OpenGL error code: "GL_NO_ERROR", "GL_INVALID_ENUM", ...
std::string gl_error_name(GLenum code);

// Throws std::runtime_error("{what}: {error name}") when the context has an
// error pending (clearing it).
void throw_on_gl_error(std::string_view what);

// The one OpenGL context of a session: what the driver says about itself
// and its error state. Made by create_gl once the context is current.
class GlContext {
 public:
  // Reads the strings and version of the context current on this thread.
  static GlContext current();

  std::string renderer;  // GL_RENDERER
  std::string vendor;    // GL_VENDOR
  std::string version;   // GL_VERSION
  int major = 0;
  int minor = 0;
  // major * 10 + minor: 43 for OpenGL 4.3, 33 for 3.3.
  int version_code() const { return major * 10 + minor; }

  // Name of the context's pending error ("GL_NO_ERROR" when none); also
  // clears any further queued errors so that the next reading is fresh.
  std::string error() const;
};

// Calls release() on each object; null pointers and empty handles are
// skipped and any failure is swallowed, so that a clean-up never raises.
template <class T>
void release_one(T& obj) noexcept {
  try {
    if constexpr (requires { obj.get(); }) {
      if (obj) obj->release();
    } else if constexpr (requires { *obj; }) {
      if (obj) obj->release();
    } else {
      obj.release();
    }
  } catch (...) {
  }
}
template <class... T>
void release(T&... objs) noexcept {
  (release_one(objs), ...);
}

}  // namespace orv
