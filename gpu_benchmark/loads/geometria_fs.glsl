#version 330 core
in vec3 col;
out vec4 f;
void main() {
    f = vec4(col, 1.0);
}
