#version 330 core
in vec2 p;
uniform vec4 rect;
void main() {
    gl_Position = vec4(mix(rect.xy, rect.zw, p), 0.0, 1.0);
}
