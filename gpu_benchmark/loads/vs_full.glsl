#version 330 core
// Four strip vertices in clip space, passed through: the quad covers the viewport.
in vec2 in_pos;
void main() {
    gl_Position = vec4(in_pos, 0.0, 1.0);
}
