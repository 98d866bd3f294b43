#version 330 core
// One full-screen quad per instance; the instance number picks the layer's offset.
in vec2 in_pos;
out vec2 uv;
flat out int layer;
void main() {
    gl_Position = vec4(in_pos, 0.0, 1.0);
    uv = in_pos * 0.5 + 0.5;
    layer = gl_InstanceID;
}
