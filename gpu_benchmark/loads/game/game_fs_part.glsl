#version 330 core
// A soft round spark (smoothstep with reversed edges is undefined in GLSL,
// hence 1 - smoothstep).
in vec3 v_col;
in vec2 v_uv;
out vec4 frag;
void main() {
  float a = 1.0 - smoothstep(0.0, 1.0, length(v_uv));
  frag = vec4(v_col * a, a);
}
