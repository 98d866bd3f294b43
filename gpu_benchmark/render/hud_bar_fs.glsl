#version 330 core
uniform vec4 color;
out vec4 f;
void main() {
    f = color;
}
