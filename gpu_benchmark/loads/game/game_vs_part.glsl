#version 330 core
// Sparks rising from the city: one camera-facing quad per instance, placed
// from the instance number alone.
layout(location = 0) in vec2 corner;
uniform mat4 vp;
uniform vec3 cam_right;
uniform vec3 cam_up;
uniform float t;
out vec3 v_col;
out vec2 v_uv;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
void main() {
  float s = float(gl_InstanceID);
  float h1 = hash(vec2(s, 1.7));
  float h2 = hash(vec2(s, 9.1));
  float h3 = hash(vec2(s, 23.3));
  float life = fract(0.18 * t + h1);
  vec3 p = vec3((h1 - 0.5) * 260.0, 0.0, (h2 - 0.5) * 260.0) +
           vec3(3.0 * sin(0.5 * t + 20.0 * h3), 45.0 * life, 3.0 * cos(0.4 * t + 20.0 * h2));
  float size = 0.9 * (1.0 - life) + 0.1;
  p += (cam_right * corner.x + cam_up * corner.y) * size;
  v_col = mix(vec3(1.0, 0.45, 0.12), vec3(1.0, 0.85, 0.5), h3) * (1.0 - life) * 1.6;
  v_uv = corner;
  gl_Position = vp * vec4(p, 1.0);
}
