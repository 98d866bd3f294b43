#version 330 core
// A long chain of sines and cosines per pixel: pure arithmetic load.
uniform vec2 res;
uniform float t;
out vec4 f;
void main() {
    vec2 uv = gl_FragCoord.xy / res;
    float x = uv.x + 0.01 * t;
    for (int i = 0; i < %ITER%; ++i) {
        x = sin(1.01 * x + uv.y) + cos(0.99 * x - uv.x);
    }
    f = vec4(0.5 + 0.5 * sin(x + vec3(0.0, 2.0, 4.0)), 1.0);
}
