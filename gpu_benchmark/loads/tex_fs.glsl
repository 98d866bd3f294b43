#version 330 core
// The texture tiled three times across the window, each layer shifted,
// the whole pattern scrolling slowly.
uniform sampler2D tex;
uniform float t;
in vec2 uv;
flat in int layer;
out vec4 f;
void main() {
    vec2 o = vec2(0.1371 * float(layer), 0.0793 * float(layer) + 0.05 * t);
    f = vec4(texture(tex, uv * 3.0 + o).rgb, 1.0);
}
