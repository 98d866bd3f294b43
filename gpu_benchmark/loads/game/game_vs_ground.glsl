#version 330 core
// The ground: a 1600 x 1600 square under the city.
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 nrm;
uniform mat4 vp;
uniform mat4 lvp;
out vec3 v_world;
out vec3 v_normal;
out vec3 v_color;
out float v_seed;
out vec4 v_light;
void main() {
  vec3 p = vec3(pos.x * 800.0, 0.0, pos.z * 800.0);
  v_world = p;
  v_normal = nrm;
  v_color = vec3(0.30, 0.34, 0.30);
  v_seed = 0.5;
  v_light = lvp * vec4(p, 1.0);
  gl_Position = vp * vec4(p, 1.0);
}
