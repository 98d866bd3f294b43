#version 330 core
// Pool check: one scattered, unfiltered texel of a pool layer per pixel.
uniform sampler2DArray arr;
uniform int layer;
uniform int sset;
uniform int dim;
out vec4 frag;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 q = ivec2((p.x * 31 + 389 * sset) % dim, (p.y * 29 + 211 * sset) % dim);
  frag = texelFetch(arr, ivec3(q, layer), 0);
}
