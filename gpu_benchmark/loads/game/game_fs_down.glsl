#version 330 core
// Four-sample downscale.
in vec2 uv;
uniform sampler2D src;
uniform vec2 texel;
out vec4 frag;
void main() {
  vec2 o = 0.5 * texel;
  vec3 avg = (texture(src, uv + vec2(-o.x, -o.y)).rgb + texture(src, uv + vec2(o.x, -o.y)).rgb +
              texture(src, uv + vec2(-o.x, o.y)).rgb + texture(src, uv + vec2(o.x, o.y)).rgb) * 0.25;
  frag = vec4(avg, 1.0);
}
