#version 330 core
// Buildings: a unit cube scaled to each instance's footprint and height.
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 nrm;
layout(location = 2) in vec4 in_a;  // x, z, width, height
layout(location = 3) in vec4 in_b;  // r, g, b, seed
uniform mat4 vp;
uniform mat4 lvp;
out vec3 v_world;
out vec3 v_normal;
out vec3 v_color;
out float v_seed;
out vec4 v_light;
void main() {
  vec3 p = vec3(pos.x * in_a.z, pos.y * in_a.w, pos.z * in_a.z) + vec3(in_a.x, 0.0, in_a.y);
  v_world = p;
  v_normal = nrm;
  v_color = in_b.rgb;
  v_seed = in_b.a;
  v_light = lvp * vec4(p, 1.0);
  gl_Position = vp * vec4(p, 1.0);
}
