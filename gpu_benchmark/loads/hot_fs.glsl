#version 330 core
// Multiply-add chains that keep every shader unit busy with almost no
// memory traffic: heats the core and raises the hotspot temperature.
uniform vec2 res;
uniform float t;
out vec4 f;
void main() {
    vec2 uv = gl_FragCoord.xy / res;
    vec4 a = vec4(uv.x, uv.y, uv.y + 0.001 * t, uv.x + 0.001 * t);
    vec4 b = vec4(0.3, 0.7, 1.1, 0.9);
    vec4 c = vec4(0.5);
    for (int i = 0; i < %ITER%; ++i) {
        a = a * b + c; b = b * a - c; c = c * b + a; a = a * c - b;
        a = a * b + c; b = b * a - c; c = c * b + a; a = a * c - b;
        a = fract(a); b = fract(b + 0.31); c = fract(c + 0.17);
    }
    f = vec4(a.xyz * 0.5 + 0.5 * b.xyz * c.xyz, 1.0);
}
