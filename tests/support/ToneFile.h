#pragma once

#include <QString>

#include <chrono>

// A sine tone as a WAV file (48 kHz mono 16-bit PCM, about a third of full scale) for audio tests and
// benchmarks: short sources whose length and pitch are known. False when the file cannot be written.
namespace tonefile {

inline constexpr int kRateHz = 48000;
inline constexpr int kAmplitude = 12000;

bool write(const QString &path, int frequencyHz, std::chrono::milliseconds length);

} // namespace tonefile
