/* Single-precision numerics, printed as bit patterns: the neighbouring-register shapes of
   single_rounding.S on inputs whose exact results are not singles, then two small programs
   that live in single precision, an n-body simulation and a statistics kernel. */
#include "corpus.h"

void adjacent_fadds(const double in[4], double out[2]);
void divide_then_subtract(const double in[4], double out[2]);
void two_frsp(const double in[4], double out[2]);
void three_in_a_row(const double in[4], double out[3]);

/* Operands are singles; sums, quotients and products are not. */
static const double operands[][4] = {
    {1.0, 0x1p-30, 3.0, 0x1p-29},        {1.0, 3.0, 0.1f, 0x1p-27},
    {16777216.0, 1.0, -1.0, 0x1.8p-25},  {1e30f, 7.0f, 3.14159265f, 2.71828183f},
    {0.1, 1.0 / 3.0, -2.0 / 3.0, 1e-40}, /* doubles for frsp, including a single denormal */
};

static void run_shapes(void) {
  for (int i = 0; i < COUNT(operands); ++i) {
    double out[3];
    if (i < 4) {
      adjacent_fadds(operands[i], out);
      OSReport("fadds pair %llx %llx\n", db(out[0]), db(out[1]));
      divide_then_subtract(operands[i], out);
      OSReport("f0/f31 %llx %llx\n", db(out[0]), db(out[1]));
      three_in_a_row(operands[i], out);
      OSReport("three %llx %llx %llx\n", db(out[0]), db(out[1]), db(out[2]));
    }
    two_frsp(operands[i], out);
    OSReport("frsp pair %llx %llx\n", db(out[0]), db(out[1]));
    two_frsp(&operands[i][2], out);
    OSReport("frsp pair %llx %llx\n", db(out[0]), db(out[1]));
  }
}

/* The 750 has no fsqrt: Newton's iteration from a power-of-two first guess. */
static float root(float x) {
  float r = x > 1.0f ? x * 0.5f : 1.0f;
  for (int i = 0; i < 12; ++i) r = 0.5f * (r + x / r);
  return r;
}

/* A few bodies under gravity, advanced with a symplectic Euler step. */
struct body {
  float x, y, z, vx, vy, vz, mass;
};

static void advance(struct body* bodies, int n, float dt) {
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const float dx = bodies[i].x - bodies[j].x, dy = bodies[i].y - bodies[j].y, dz = bodies[i].z - bodies[j].z;
      const float d2 = dx * dx + dy * dy + dz * dz + 0.01f;
      const float inv = 1.0f / (d2 * root(d2));
      const float mi = bodies[i].mass * inv * dt, mj = bodies[j].mass * inv * dt;
      bodies[i].vx -= dx * mj;
      bodies[i].vy -= dy * mj;
      bodies[i].vz -= dz * mj;
      bodies[j].vx += dx * mi;
      bodies[j].vy += dy * mi;
      bodies[j].vz += dz * mi;
    }
  }
  for (int i = 0; i < n; ++i) {
    bodies[i].x += bodies[i].vx * dt;
    bodies[i].y += bodies[i].vy * dt;
    bodies[i].z += bodies[i].vz * dt;
  }
}

static float energy(const struct body* bodies, int n) {
  float e = 0.0f;
  for (int i = 0; i < n; ++i) {
    const struct body* b = &bodies[i];
    e += 0.5f * b->mass * (b->vx * b->vx + b->vy * b->vy + b->vz * b->vz);
    for (int j = i + 1; j < n; ++j) {
      const float dx = b->x - bodies[j].x, dy = b->y - bodies[j].y, dz = b->z - bodies[j].z;
      e -= b->mass * bodies[j].mass / root(dx * dx + dy * dy + dz * dz + 0.01f);
    }
  }
  return e;
}

static void run_nbody(void) {
  struct body bodies[5] = {
      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 39.47f},           {4.84f, -1.16f, -0.10f, 0.61f, 2.81f, -0.02f, 0.037f},
      {8.34f, 4.12f, -0.40f, -1.01f, 1.82f, 0.008f, 0.011f},  {12.89f, -15.11f, -0.22f, 1.08f, 0.87f, -0.01f, 0.0017f},
      {15.38f, -25.92f, 0.18f, 0.98f, 0.59f, -0.03f, 0.002f},
  };
  OSReport("energy %08x\n", fb(energy(bodies, 5)));
  for (int step = 1; step <= 200; ++step) {
    advance(bodies, 5, OPAQUE(bodies[0].mass) * 0.00025f);
    if (step % 50 == 0) {
      OSReport("step %d energy %08x x1 %08x y4 %08x\n", step, fb(energy(bodies, 5)), fb(bodies[1].x), fb(bodies[4].y));
    }
  }
}

/* Mean and variance (Welford), a dot product and a weighted sum of a pseudo-random series. */
static void run_statistics(void) {
  static float samples[256];
  unsigned seed = 12345;
  for (int i = 0; i < COUNT(samples); ++i) {
    seed = seed * 1103515245u + 12345u;
    samples[i] = (float)(seed >> 8 & 0xFFFF) / 65536.0f * 10.0f - 3.3f;
  }
  float mean = 0.0f, m2 = 0.0f, dot = 0.0f, weighted = 0.0f;
  for (int i = 0; i < COUNT(samples); ++i) {
    const float delta = samples[i] - mean;
    mean += delta / (float)(i + 1);
    m2 += delta * (samples[i] - mean);
    dot += samples[i] * samples[COUNT(samples) - 1 - i];
    weighted = weighted * 0.97f + samples[i] * 0.03f;
  }
  OSReport("mean %08x variance %08x dot %08x ewma %08x\n", fb(mean), fb(m2 / (float)(COUNT(samples) - 1)), fb(dot),
           fb(weighted));
}

void run_singles(void) {
  run_shapes();
  run_nbody();
  run_statistics();
}
