#version 430
// A long chain of fused multiply-adds per invocation: %ITER% iterations of
// four a = a * b + c on a vec4 (32 FLOP each). The same seed and dispatch
// size must give the same bits every time.
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = %OUT_BINDING%) writeonly buffer Result {
  vec4 result[];
};

uniform float seed;

void main() {
  uint id = gl_GlobalInvocationID.x;
  vec4 a = vec4(float(id) * 1e-6 + seed);
  const vec4 b = vec4(0.999999, 1.000001, 0.999998, 1.000002);
  const vec4 c = vec4(1e-7, 2e-7, 3e-7, 4e-7);
  for (int k = 0; k < %ITER%; ++k) {
    a = a * b + c;
    a = a * b + c;
    a = a * b + c;
    a = a * b + c;
  }
  result[id] = a;
}
