#pragma once

// The engine's random numbers: a small generator of its own (splitmix64) with its own uniform
// and normal draws, so that one seed gives the same engine on every compiler and library.

#include <cmath>
#include <cstdint>

namespace calvora::sim {

class EngineRandom {
  public:
    explicit EngineRandom(uint64_t seed) : m_state(seed) {}

    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    // 0 .. count - 1.
    int below(int count) { return static_cast<int>(uniform() * count); }
    // Standard normal (Box-Muller).
    double normal() {
        const double u = 1.0 - uniform();  // (0, 1]
        const double v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

  private:
    uint64_t m_state;
};

}  // namespace calvora::sim
