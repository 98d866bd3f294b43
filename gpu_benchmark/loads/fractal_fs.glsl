#version 330 core
// Mandelbrot set with a continuous zoom: every 8 s the view dives from
// 1.5 to about 0.012 into a spiral and jumps back.
uniform vec2 res;
uniform float t;
out vec4 f;
void main() {
    vec2 uv = (gl_FragCoord.xy - 0.5 * res) / res.y;
    float zoom = 1.5 * exp(-0.6 * mod(t, 8.0));
    vec2 c = vec2(-0.743643887, 0.131825904) + uv * zoom;
    vec2 z = vec2(0.0);
    int i = 0;
    for (; i < %ITER%; ++i) {
        z = vec2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + c;
        if (z.x * z.x + z.y * z.y > 4.0) break;
    }
    float s = float(i) / float(%ITER%);
    f = vec4(0.5 + 0.5 * cos(6.2831 * (3.0 * s + vec3(0.0, 0.33, 0.67))), 1.0);
}
