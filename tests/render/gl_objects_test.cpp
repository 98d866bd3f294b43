/*
 * Checks the wrappers for GL programs, buffers, textures, framebuffers, renderbuffers and vertex
 * arrays against a live context. One 64x64 window is opened for the suite and closed after its
 * last test, so bindings and the GL error flag carry over from test to test. Tests that provoke
 * errors therefore read them away, and others end by expecting GL_NO_ERROR. Objects are followed
 * through creation, move and release by asking GL itself whether the id still names an object.
 */
#include "render/gl_objects.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "render/window.hpp"

namespace orv {
namespace {

class GlObjects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gl_ = create_gl(64, 64); }
  static void TearDownTestSuite() { close_gl(gl_.win); }
  static GlWindow gl_;
};
GlWindow GlObjects::gl_;

constexpr const char* VS = R"(#version 330 core
in vec2 p;
void main() { gl_Position = vec4(p, 0.0, 1.0); })";

TEST_F(GlObjects, ContextDescribesItselfAndNamesItsErrors) {
  EXPECT_FALSE(gl_.ctx.renderer.empty());
  EXPECT_FALSE(gl_.ctx.version.empty());
  EXPECT_GE(gl_.ctx.version_code(), 33);
  EXPECT_EQ(gl_.ctx.version_code(), gl_.ctx.major * 10 + gl_.ctx.minor);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
  glEnable(0x1234);  // not a capability
  // Both bad calls raise the same code, so the expected name does not depend on which one the
  // error flag kept.
  glBindBuffer(0x4321, 0);
  EXPECT_EQ(gl_.ctx.error(), "GL_INVALID_ENUM");
  // Reading the state drains it, so the next test starts clean.
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

TEST_F(GlObjects, ErrorNames) {
  EXPECT_EQ(gl_error_name(GL_INVALID_VALUE), "GL_INVALID_VALUE");
  EXPECT_EQ(gl_error_name(GL_INVALID_OPERATION), "GL_INVALID_OPERATION");
  EXPECT_EQ(gl_error_name(GL_OUT_OF_MEMORY), "GL_OUT_OF_MEMORY");
  EXPECT_EQ(gl_error_name(GL_INVALID_FRAMEBUFFER_OPERATION), "GL_INVALID_FRAMEBUFFER_OPERATION");
  EXPECT_EQ(gl_error_name(0x9999), "0x9999");
}

TEST_F(GlObjects, CompileFailureCarriesTheDriversLog) {
  try {
    // VS is valid, so the failure can come only from the fragment stage that the message must
    // name.
    Program::build(VS, "#version 330 core\nout vec4 f; void main() { f = undefined_name; }");
    FAIL() << "expected a compile error";
  } catch (const std::runtime_error& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("Falha ao compilar o shader fragment"), std::string::npos) << msg;
    EXPECT_NE(msg.find("undefined_name"), std::string::npos) << msg;
  }
}

TEST_F(GlObjects, LinkFailureCarriesTheDriversLog) {
  try {
    // A shader object without main still compiles; the missing entry point is found when the
    // stages are linked.
    Program::build(VS,
                   "#version 330 core\nout vec4 f;\n"
                   "void never_main() { f = vec4(1.0); }");
    FAIL() << "expected a link error";
  } catch (const std::runtime_error& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("Falha ao ligar o programa de shader"), std::string::npos) << msg;
    EXPECT_NE(msg.find("main"), std::string::npos) << msg;
  }
}

TEST_F(GlObjects, HandlesAreMoveOnlyAndReleaseTheirObject) {
  Buffer a = Buffer::create(GL_ARRAY_BUFFER, 64, nullptr);
  // The id is kept aside because the move below leaves a empty.
  GLuint id = a.id();
  ASSERT_TRUE(glIsBuffer(id));
  Buffer b = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.id(), id);
  b.release();
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(glIsBuffer(id));
  b.release();  // harmless twice

  GLuint tex_id = 0;
  {
    Texture t = Texture::create();
    // A generated name becomes a texture object at its first bind; without this, glIsTexture could
    // answer false for a live handle.
    glBindTexture(GL_TEXTURE_2D, t.id());
    tex_id = t.id();
    ASSERT_TRUE(glIsTexture(tex_id));
  }
  EXPECT_FALSE(glIsTexture(tex_id));  // the destructor released it
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

TEST_F(GlObjects, ReleaseSkipsEmptyAndNullObjects) {
  struct Throws {
    int calls = 0;
    void release() { ++calls; throw std::runtime_error("x"); }
  };
  Program empty;
  std::unique_ptr<Throws> none;
  auto some = std::make_unique<Throws>();
  Framebuffer fb = Framebuffer::create();
  Renderbuffer rb = Renderbuffer::create(GL_RGBA8, 8, 8);
  VertexArray va = VertexArray::create();
  // The throwing object stands in the middle: fb, rb and va come after it and must still be
  // released, and the exception must not get out.
  EXPECT_NO_THROW(release(empty, none, some, fb, rb, va));
  EXPECT_EQ(some->calls, 1);
  EXPECT_TRUE(fb.empty());
  EXPECT_TRUE(rb.empty());
  EXPECT_TRUE(va.empty());
}

TEST_F(GlObjects, UniformSettersSkipNamesTheProgramLacks) {
  // The output depends on t, since a driver may drop an unused uniform and then report -1 for it.
  Program p = Program::build(VS,
                             "#version 330 core\nuniform float t; out vec4 f;\n"
                             "void main() { f = vec4(t); }");
  p.use();
  EXPECT_GE(p.location("t"), 0);
  EXPECT_EQ(p.location("res"), -1);
  p.set("t", 1.0f);
  // GL silently ignores uniform writes to location -1, so one draw function can set names that
  // some programs lack.
  p.set("res", 1.0f, 2.0f);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
  // GL puts off deleting a program while it is current, so it is unbound before p goes out of
  // scope.
  glUseProgram(0);
}

}  // namespace
}  // namespace orv
