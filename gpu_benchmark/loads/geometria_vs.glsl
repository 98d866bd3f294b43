#version 330 core
// Each small triangle spins about its centre and its centre wobbles.
in vec2 in_center;
in vec2 in_corner;
in float in_seed;
uniform float t;
out vec3 col;
void main() {
    float a = 0.5 * t + 6.2831 * in_seed;
    float ca = cos(a), sa = sin(a);
    vec2 p = in_center + 0.01 * vec2(in_corner.x * ca + in_corner.y * sa,
                                     -in_corner.x * sa + in_corner.y * ca);
    p += 0.02 * vec2(sin(t + 20.0 * in_seed), cos(1.3 * t + 17.0 * in_seed));
    gl_Position = vec4(p, 0.0, 1.0);
    col = 0.5 + 0.5 * cos(6.2831 * in_seed + vec3(0.0, 2.0, 4.0) + t);
}
