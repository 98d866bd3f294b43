#version 430
// One invocation per vec4: reads the source, writes it scaled into the
// destination, so every byte of both buffers crosses the memory bus.
// `base` is the first vector of this dispatch when a large copy has to be
// split into several (0 otherwise).
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = %SRC_BINDING%) readonly buffer Source {
  vec4 src[];
};
layout(std430, binding = %DST_BINDING%) writeonly buffer Destination {
  vec4 dst[];
};

uniform uint base;

void main() {
  uint i = base + gl_GlobalInvocationID.x;
  dst[i] = src[i] * 1.0001;
}
