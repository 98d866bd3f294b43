#version 330 core
// Buildings seen from the sun, depth only.
layout(location = 0) in vec3 pos;
layout(location = 2) in vec4 in_a;
uniform mat4 lvp;
void main() {
  vec3 p = vec3(pos.x * in_a.z, pos.y * in_a.w, pos.z * in_a.z) + vec3(in_a.x, 0.0, in_a.y);
  gl_Position = lvp * vec4(p, 1.0);
}
