#version 330 core
// Bloom source: only what exceeds 1.0 glows, at half size.
in vec2 uv;
uniform sampler2D src;
uniform vec2 texel;
out vec4 frag;
void main() {
  vec2 o = 0.5 * texel;
  vec3 avg = (texture(src, uv + vec2(-o.x, -o.y)).rgb + texture(src, uv + vec2(o.x, -o.y)).rgb +
              texture(src, uv + vec2(-o.x, o.y)).rgb + texture(src, uv + vec2(o.x, o.y)).rgb) * 0.25;
  frag = vec4(max(avg - 1.0, 0.0), 1.0);
}
