// Sound for alerts: wave files played asynchronously and the speaker beep
// (a generated tone). One background thread plays; a new sound replaces the
// one still playing, as the host's asynchronous play did. Without a sound
// device everything is silent and nothing ever blocks the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vk {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Plays a WAV file (host path); a missing or unreadable file plays nothing.
  virtual void PlayFile(const std::string& hostPath) = 0;
  // A sine tone of `hz` for `ms` milliseconds.
  virtual void Beep(int hz, int ms) = 0;
};

// The process's player (ALSA's default device).
SoundPlayer& DefaultSoundPlayer();

// PCM samples of a WAV file: 16-bit little-endian, interleaved.
struct PcmSound {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};
// Reads a RIFF/WAVE file with 16-bit PCM data; false for anything else or a
// file that ends early.
bool DecodeWav(const std::string& bytes, PcmSound& out);
// A mono sine tone.
PcmSound MakeTone(int hz, int ms, int rate = 22050);

}  // namespace vk
