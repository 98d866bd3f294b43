/*
 * Creates, checks and deletes OpenGL objects on behalf of the owning handles. Creation functions
 * obtain a name, throw if the driver returns 0, and wrap it at once so that a later failure still
 * frees it. Programs go through compile_shader and link, with ShaderSet holding the stages in
 * between, and driver logs travel in the exceptions. Error helpers read GL's pending error state,
 * which is shared by all code using the context, so reading it also clears it.
 */
#include "render/gl_objects.hpp"

#include "render/glfw.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "core/util.hpp"

namespace orv {

bool gl_context_current() noexcept { return glfwGetCurrentContext() != nullptr; }

namespace detail {
// These run from GlHandle::release, which has already checked for a nonzero name and a current
// context.
void ProgramKind::destroy(GLuint id) noexcept { glDeleteProgram(id); }
void BufferKind::destroy(GLuint id) noexcept { glDeleteBuffers(1, &id); }
void TextureKind::destroy(GLuint id) noexcept { glDeleteTextures(1, &id); }
void FramebufferKind::destroy(GLuint id) noexcept { glDeleteFramebuffers(1, &id); }
void RenderbufferKind::destroy(GLuint id) noexcept { glDeleteRenderbuffers(1, &id); }
void VertexArrayKind::destroy(GLuint id) noexcept { glDeleteVertexArrays(1, &id); }
void QueryKind::destroy(GLuint id) noexcept { glDeleteQueries(1, &id); }
}  // namespace detail

std::string gl_error_name(GLenum code) {
  switch (code) {
    case GL_NO_ERROR: return "GL_NO_ERROR";
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_CONTEXT_LOST: return "GL_CONTEXT_LOST";
    default: {
      // Codes without a name come back as at least four hex digits, for example 0x1234.
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%04X", code);
      return buf;
    }
  }
}

// Reports the first error read and discards the others, so the message names one code even when
// several were pending.
void throw_on_gl_error(std::string_view what) {
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return;
  // Drain the queue so the caller's clean-up and later readings start clean.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  throw std::runtime_error(std::string(what) + ": " + gl_error_name(e));
}

Buffer Buffer::create() {
  GLuint id = 0;
  glGenBuffers(1, &id);
  if (!id) throw std::runtime_error("glGenBuffers falhou");
  return Buffer(id);
}

Buffer Buffer::create(GLenum target, std::size_t bytes, const void* data, GLenum usage) {
  // Errors left by earlier calls are discarded first, otherwise the check after the allocation
  // would blame this buffer for them.
  while (glGetError() != GL_NO_ERROR) {
  }
  // The handle owns the name before storage is requested, so the throw below deletes the buffer on
  // its way out. On success the buffer stays bound to target.
  Buffer b = create();
  glBindBuffer(target, b.id());
  glBufferData(target, static_cast<GLsizeiptr>(bytes), data, usage);
  throw_on_gl_error("Falha ao alocar buffer de " + std::to_string(bytes) + " bytes");
  return b;
}

Texture Texture::create() {
  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id) throw std::runtime_error("glGenTextures falhou");
  return Texture(id);
}

Framebuffer Framebuffer::create() {
  GLuint id = 0;
  glGenFramebuffers(1, &id);
  if (!id) throw std::runtime_error("glGenFramebuffers falhou");
  return Framebuffer(id);
}

Renderbuffer Renderbuffer::create() {
  GLuint id = 0;
  glGenRenderbuffers(1, &id);
  if (!id) throw std::runtime_error("glGenRenderbuffers falhou");
  return Renderbuffer(id);
}

// Leaves the renderbuffer bound. A rejected format or size is not thrown from here; it stays
// pending as a GL error for the caller to read.
Renderbuffer Renderbuffer::create(GLenum format, int width, int height) {
  Renderbuffer r = create();
  glBindRenderbuffer(GL_RENDERBUFFER, r.id());
  glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
  return r;
}

VertexArray VertexArray::create() {
  GLuint id = 0;
  glGenVertexArrays(1, &id);
  if (!id) throw std::runtime_error("glGenVertexArrays falhou");
  return VertexArray(id);
}

Query Query::create() {
  GLuint id = 0;
  glGenQueries(1, &id);
  if (!id) throw std::runtime_error("glGenQueries falhou");
  return Query(id);
}

namespace {

const char* stage_name(GLenum stage) {
  switch (stage) {
    case GL_VERTEX_SHADER: return "vertex";
    case GL_FRAGMENT_SHADER: return "fragment";
    case GL_COMPUTE_SHADER: return "compute";
    case GL_GEOMETRY_SHADER: return "geometry";
    default: return "shader";
  }
}

std::string shader_log(GLuint sh) {
  GLint len = 0;
  glGetShaderiv(sh, GL_INFO_LOG_LENGTH, &len);
  // The reported length includes the terminating NUL and is 0 when there is no log, in which case
  // nothing is fetched.
  std::string log(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
  if (len > 0) glGetShaderInfoLog(sh, len, nullptr, log.data());
  return trim(log);
}

std::string program_log(GLuint p) {
  GLint len = 0;
  glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
  std::string log(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
  if (len > 0) glGetProgramInfoLog(p, len, nullptr, log.data());
  return trim(log);
}

// Shader names that are deleted when the link step is left, however it is.
struct ShaderSet {
  // Holds raw names because compile_shader hands ownership to its caller.
  std::vector<GLuint> ids;
  ~ShaderSet() {
    for (GLuint s : ids) glDeleteShader(s);
  }
};

// Links the stages into a new program. The shaders remain the property of the ShaderSet, whose
// destructor runs in the caller after this returns or throws.
Program link(ShaderSet& shaders) {
  GLuint id = glCreateProgram();
  if (!id) throw std::runtime_error("glCreateProgram falhou");
  // Taking ownership here means a failed link deletes the program during unwinding.
  Program p(id);
  for (GLuint s : shaders.ids) glAttachShader(id, s);
  glLinkProgram(id);
  GLint ok = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  // A shader deleted while attached lives on until it is detached, so detaching lets ShaderSet
  // free the stages straight away. The linked program no longer needs them.
  for (GLuint s : shaders.ids) glDetachShader(id, s);
  if (!ok) throw std::runtime_error("Falha ao ligar o programa de shader:\n" + program_log(id));
  return p;
}

}  // namespace

GLuint compile_shader(GLenum stage, std::string_view src) {
  GLuint sh = glCreateShader(stage);
  if (!sh) throw std::runtime_error(std::string("glCreateShader falhou (") + stage_name(stage) + ")");
  const char* ptr = src.data();
  // The explicit length is needed because a string_view need not end in a NUL.
  GLint len = static_cast<GLint>(src.size());
  glShaderSource(sh, 1, &ptr, &len);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // The log has to be read before the shader is deleted, as it goes away with it.
    std::string log = shader_log(sh);
    glDeleteShader(sh);
    throw std::runtime_error(std::string("Falha ao compilar o shader ") + stage_name(stage) + ":\n" +
                             log);
  }
  return sh;
}

Program Program::build(std::string_view vertex_src, std::string_view fragment_src) {
  ShaderSet set;
  set.ids.push_back(compile_shader(GL_VERTEX_SHADER, vertex_src));
  // If this stage fails to compile, unwinding destroys the set and with it the vertex shader.
  set.ids.push_back(compile_shader(GL_FRAGMENT_SHADER, fragment_src));
  return link(set);
}

Program Program::compute(std::string_view compute_src) {
  ShaderSet set;
  set.ids.push_back(compile_shader(GL_COMPUTE_SHADER, compute_src));
  return link(set);
}

GLint Program::location(const char* name) const { return glGetUniformLocation(id_, name); }

// Looks the uniform up by name on each call. glUniform writes to the program in use, not to id_,
// so calling this with another program active would apply this program's location to the wrong
// one. The overloads below work the same way.
void Program::set(const char* name, int v) const {
  GLint loc = location(name);
  if (loc >= 0) glUniform1i(loc, v);
}
void Program::set(const char* name, float v) const {
  GLint loc = location(name);
  if (loc >= 0) glUniform1f(loc, v);
}
void Program::set(const char* name, float x, float y) const {
  GLint loc = location(name);
  if (loc >= 0) glUniform2f(loc, x, y);
}
void Program::set(const char* name, float x, float y, float z) const {
  GLint loc = location(name);
  if (loc >= 0) glUniform3f(loc, x, y, z);
}
void Program::set(const char* name, float x, float y, float z, float w) const {
  GLint loc = location(name);
  if (loc >= 0) glUniform4f(loc, x, y, z, w);
}

GlContext GlContext::current() {
  auto str = [](GLenum e) {
    // glGetString returns null on failure, which becomes an empty string.
    const GLubyte* s = glGetString(e);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  GlContext c;
  c.renderer = str(GL_RENDERER);
  c.vendor = str(GL_VENDOR);
  c.version = str(GL_VERSION);
  // The version fields keep their initial 0 if the driver rejects these queries.
  glGetIntegerv(GL_MAJOR_VERSION, &c.major);
  glGetIntegerv(GL_MINOR_VERSION, &c.minor);
  return c;
}

std::string GlContext::error() const {
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) {
    // Empties the queue after the first code is saved in e, with the same bound as
    // throw_on_gl_error.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
  }
  return gl_error_name(e);
}

}  // namespace orv
