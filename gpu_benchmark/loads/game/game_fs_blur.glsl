#version 330 core
// Nine-tap Gaussian along one axis.
in vec2 uv;
uniform sampler2D src;
uniform vec2 dir;
out vec4 frag;
void main() {
  float w[5] = float[](0.2270270, 0.1945946, 0.1216216, 0.0540540, 0.0162162);
  vec3 c = texture(src, uv).rgb * w[0];
  for (int i = 1; i < 5; i++) {
    c += texture(src, uv + dir * float(i)).rgb * w[i];
    c += texture(src, uv - dir * float(i)).rgb * w[i];
  }
  frag = vec4(c, 1.0);
}
