#version 330 core
// Scene shading: procedural surfaces, the texture pool, a filtered sun
// shadow, moving point lights and distance fog.
in vec3 v_world;
in vec3 v_normal;
in vec3 v_color;
in float v_seed;
in vec4 v_light;
uniform sampler2D shadow;
uniform vec3 sun_dir;
uniform vec3 cam;
uniform float t;
uniform vec3 fog_col;
uniform float shadow_texel;
uniform int kind;  // 0 buildings, 1 spheres, 2 ground
uniform int nlights;
uniform int pcf;
uniform int use_pool;
uniform float nlayers;
uniform sampler2DArray a0;
uniform sampler2DArray a1;
uniform sampler2DArray a2;
uniform sampler2DArray a3;
uniform sampler2D stream;
out vec4 frag;

float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash(i);
  float b = hash(i + vec2(1.0, 0.0));
  float c = hash(i + vec2(0.0, 1.0));
  float d = hash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float fbm(vec2 p) {
  float s = 0.0;
  float amp = 0.5;
  for (int i = 0; i < 5; i++) {
    s += amp * noise(p);
    p *= 2.03;
    amp *= 0.5;
  }
  return s;
}

// Lit fraction of the (2 pcf + 1)^2 shadow-map texels around the point.
float shadow_factor(float ndl) {
  vec3 pr = v_light.xyz / v_light.w * 0.5 + 0.5;
  if (pr.x < 0.0 || pr.x > 1.0 || pr.y < 0.0 || pr.y > 1.0 || pr.z > 1.0) return 1.0;
  float bias = max(0.002 * (1.0 - ndl), 0.0005);
  float lit = 0.0;
  float taps = 0.0;
  for (int y = -pcf; y <= pcf; y++) {
    for (int x = -pcf; x <= pcf; x++) {
      float stored = texture(shadow, pr.xy + vec2(float(x), float(y)) * shadow_texel).r;
      lit += stored >= pr.z - bias ? 1.0 : 0.0;
      taps += 1.0;
    }
  }
  return lit / taps;
}

void main() {
  vec3 n = normalize(v_normal);
  vec3 V = normalize(cam - v_world);
  vec3 albedo = v_color;
  vec3 emission = vec3(0.0);
  float shininess = 48.0;
  vec2 xz = v_world.xz;
  float y = v_world.y;

  if (kind == 0) {
    vec2 g = vec2(xz.x + xz.y, y) * vec2(0.9, 0.6);
    vec2 cell = fract(g);
    float lit = (cell.x >= 0.2 && cell.x <= 0.8 && cell.y >= 0.25 && cell.y <= 0.75 &&
                 hash(floor(g) + 91.0 * v_seed) >= 0.55) ? 1.0 : 0.0;
    float window = lit * (1.0 - abs(n.y));
    albedo = v_color * (0.65 + 0.7 * fbm(0.35 * xz + 0.2 * y));
    emission = vec3(1.0, 0.82, 0.45) * window * 2.2;
    albedo = mix(albedo, vec3(0.05), window);
  } else if (kind == 1) {
    float r = fbm(1.5 * xz + 1.5 * y + 10.0 * v_seed);
    n = normalize(n + (r - 0.5) * 0.35);
    albedo = v_color * (0.7 + 0.6 * r);
    shininess = 96.0;
  } else {
    albedo = v_color * (0.55 + 0.9 * fbm(0.12 * xz));
    bool line = abs(fract(xz.x / 6.0) - 0.5) >= 0.46 || abs(fract(xz.y / 6.0) - 0.5) >= 0.46;
    if (line) albedo = mix(albedo, vec3(0.8, 0.75, 0.4), 0.5);
    shininess = 24.0;
  }

  if (use_pool == 1) {
    vec2 tuv = kind == 2 ? 0.05 * xz : 0.11 * (xz + 0.7 * vec2(y, y));
    float l0 = floor(hash(floor(0.03 * xz) + 37.0 * v_seed) * nlayers);
    vec3 s4 = texture(a0, vec3(tuv, l0)).rgb +
              texture(a1, vec3(1.7 * tuv, mod(l0 + 7.0, nlayers))).rgb +
              texture(a2, vec3(2.9 * tuv + 0.3, mod(l0 + 13.0, nlayers))).rgb +
              texture(a3, vec3(0.6 * tuv, mod(l0 + 21.0, nlayers))).rgb;
    albedo *= 0.75 + 0.5 * s4 * 0.25 + 0.1 * texture(stream, 0.5 * tuv).rgb;
  }

  vec3 L = normalize(sun_dir);
  float ndl = max(dot(n, L), 0.0);
  float sh = ndl > 0.0 ? shadow_factor(ndl) : 0.0;
  vec3 H = normalize(L + V);
  vec3 sky = mix(vec3(0.10, 0.12, 0.16), vec3(0.28, 0.34, 0.45), 0.5 + 0.5 * n.y);
  vec3 c = albedo * (vec3(1.0, 0.92, 0.80) * 2.4 * ndl * sh + sky) +
           vec3(1.0, 0.95, 0.85) * pow(max(dot(n, H), 0.0), shininess) * sh * 0.8;

  int count = min(nlights, 32);
  for (int i = 0; i < count; i++) {
    float fi = float(i);
    vec3 lp = vec3(70.0 * cos(0.25 * t + 0.9 * fi), 5.0 + 3.0 * sin(t + fi),
                   70.0 * sin(0.25 * t * (1.0 + 0.1 * fi) + 1.3 * fi));
    vec3 d3 = lp - v_world;
    float d = length(d3);
    vec3 Ld = d3 / max(d, 1e-4);
    float att = 1.0 / (1.0 + 0.02 * d + 0.004 * d * d);
    vec3 col = 0.5 + 0.5 * cos(vec3(0.0, 2.0, 4.0) + fi);
    c += albedo * col * max(dot(n, Ld), 0.0) * att * 6.0 +
         col * pow(max(dot(n, normalize(Ld + V)), 0.0), 32.0) * att * 2.0;
  }

  c += emission;
  float fog = 1.0 - exp(-0.0045 * length(cam - v_world));
  frag = vec4(mix(c, fog_col, fog), 1.0);
}
