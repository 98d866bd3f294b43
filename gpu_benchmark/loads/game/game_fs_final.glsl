#version 330 core
// Supersampling downscale, bloom, ACES tone mapping, vignette and gamma.
in vec2 uv;
uniform sampler2D hdr;
uniform sampler2D bloom1;
uniform sampler2D bloom2;
uniform float t;
uniform vec2 htexel;
out vec4 frag;
vec3 aces(vec3 x) {
  return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
void main() {
  vec2 o = 0.5 * htexel;
  vec3 h = (texture(hdr, uv + vec2(-o.x, -o.y)).rgb + texture(hdr, uv + vec2(o.x, -o.y)).rgb +
            texture(hdr, uv + vec2(-o.x, o.y)).rgb + texture(hdr, uv + vec2(o.x, o.y)).rgb) * 0.25;
  vec3 c = h + 0.7 * texture(bloom1, uv).rgb + 0.9 * texture(bloom2, uv).rgb;
  c = aces(1.1 * c);
  float v = 1.0 - smoothstep(0.35, 1.2, 1.4 * length(uv - 0.5));
  c *= mix(0.7, 1.0, v);
  frag = vec4(pow(c, vec3(1.0 / 2.2)), 1.0);
}
