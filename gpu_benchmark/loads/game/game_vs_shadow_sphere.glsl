#version 330 core
// Bouncing spheres seen from the sun, depth only.
layout(location = 0) in vec3 pos;
layout(location = 2) in vec4 in_a;
layout(location = 3) in vec4 in_b;
uniform mat4 lvp;
uniform float t;
void main() {
  vec3 centre = in_a.xyz + vec3(0.0, 1.5 + 1.5 * sin(1.5 * t + 40.0 * in_b.a), 0.0);
  gl_Position = lvp * vec4(pos * in_a.w + centre, 1.0);
}
