#version 330 core
// Places the unit quad `p` on the rectangle `rect` (x0, y0, x1, y1 in clip space).
in vec2 p;
uniform vec4 rect;
out vec2 uv;
void main() {
    uv = p;
    gl_Position = vec4(mix(rect.xy, rect.zw, p), 0.0, 1.0);
}
