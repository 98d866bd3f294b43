#version 330 core
// Metal spheres bouncing between 0 and 3 units up, each with its own phase.
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 nrm;
layout(location = 2) in vec4 in_a;  // x, y, z, radius
layout(location = 3) in vec4 in_b;  // r, g, b, seed
uniform mat4 vp;
uniform mat4 lvp;
uniform float t;
out vec3 v_world;
out vec3 v_normal;
out vec3 v_color;
out float v_seed;
out vec4 v_light;
void main() {
  vec3 centre = in_a.xyz + vec3(0.0, 1.5 + 1.5 * sin(1.5 * t + 40.0 * in_b.a), 0.0);
  vec3 p = pos * in_a.w + centre;
  v_world = p;
  v_normal = nrm;
  v_color = in_b.rgb;
  v_seed = in_b.a;
  v_light = lvp * vec4(p, 1.0);
  gl_Position = vp * vec4(p, 1.0);
}
