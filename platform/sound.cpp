/*
 * Plays alert sounds on one worker thread fed through a one-slot mailbox. PlayFile and Beep build
 * the samples on the caller's thread. Queue then overwrites any sound not yet taken and bumps a
 * generation counter. The worker plays the latest sound in short pieces and stops as soon as the
 * counter moves, so a newer request or destruction cuts it off. DecodeWav walks RIFF chunks until
 * the first data chunk after a format chunk.
 */
#include "platform/sound.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/byte_order.h"

namespace vk {
namespace {

uint32_t U32(const std::string& b, size_t at) { return ReadLittleEndian32(b.data() + at); }
uint16_t U16(const std::string& b, size_t at) { return ReadLittleEndian16(b.data() + at); }

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaPlayer : public SoundPlayer {
 public:
  AlsaPlayer() : thread_([this] { Run(); }) {}
  ~AlsaPlayer() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      // Bumping the generation makes a sound in progress stop after its current piece, so the join
      // does not wait for the whole sound.
      ++generation_;
    }
    cv_.notify_all();
    thread_.join();
  }

  void PlayFile(const std::string& hostPath) override {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    PcmSound sound;
    if (!DecodeWav(ss.str(), sound)) return;
    Queue(std::move(sound));
  }

  void Beep(int hz, int ms) override { Queue(MakeTone(hz, ms)); }

 private:
  void Queue(PcmSound sound) {
    {
      std::lock_guard lock(mutex_);
      next_ = std::move(sound);
      hasNext_ = true;
      ++generation_;
    }
    cv_.notify_all();
  }

  void Run() {
    snd_lib_error_set_handler(SilentAlsaErrors);
    for (;;) {
      PcmSound sound;
      uint64_t generation;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || hasNext_; });
        if (stop_) return;
        sound = std::move(next_);
        hasNext_ = false;
        generation = generation_;
      }
      Play(sound, generation);
    }
  }

  // Plays in 20 ms pieces so a newer sound (or the end) cuts this one short.
  void Play(const PcmSound& sound, uint64_t generation) {
    snd_pcm_t* pcm = nullptr;
    // Opened non-blocking so a busy device fails at once instead of stalling the worker; writes
    // are switched back to blocking just below.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;  // no device
    if (snd_pcm_nonblock(pcm, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(sound.channels), static_cast<unsigned>(sound.rate), 1, 100000) < 0) {
      snd_pcm_close(pcm);
      return;
    }
    const size_t frames = sound.samples.size() / static_cast<size_t>(sound.channels);
    // rate / 50 frames is 20 ms, so at 22,050 Hz a piece is 441 frames.
    const size_t piece = static_cast<size_t>(sound.rate) / 50;
    size_t done = 0;
    while (done < frames && generation_.load() == generation) {
      size_t n = std::min(piece, frames - done);
      snd_pcm_sframes_t w =
          snd_pcm_writei(pcm, sound.samples.data() + done * static_cast<size_t>(sound.channels), n);
      // An underrun or suspend is recovered silently; any other error ends this sound.
      if (w < 0) w = snd_pcm_recover(pcm, static_cast<int>(w), 1);
      if (w < 0) break;
      done += static_cast<size_t>(w);
    }
    // Drained only when not superseded, so a cut-off sound is dropped at close instead of playing
    // out.
    if (generation_.load() == generation) snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  PcmSound next_;
  bool hasNext_ = false;
  bool stop_ = false;
  std::atomic<uint64_t> generation_{0};
  std::thread thread_;
};

}  // namespace

bool DecodeWav(const std::string& b, PcmSound& out) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return false;
  size_t at = 12;
  bool haveFormat = false;
  while (at + 8 <= b.size()) {
    uint32_t size = U32(b, at + 4);
    size_t body = at + 8;
    // Compared against the bytes left rather than added to the offset, so a huge declared size
    // cannot overflow the sum.
    if (size > b.size() - body) return false;
    if (b.compare(at, 4, "fmt ") == 0) {
      if (size < 16) return false;
      uint16_t format = U16(b, body), channels = U16(b, body + 2), bits = U16(b, body + 14);
      uint32_t rate = U32(b, body + 4);
      if (format != 1 || bits != 16 || channels < 1 || channels > 2 || rate < 1000 || rate > 192000) return false;
      out.channels = channels;
      out.rate = static_cast<int>(rate);
      haveFormat = true;
    } else if (b.compare(at, 4, "data") == 0) {
      if (!haveFormat) return false;
      out.samples.resize(size / 2);
      std::memcpy(out.samples.data(), b.data() + body, out.samples.size() * 2);
      return true;
    }
    // Chunks are padded to an even length: a 5-byte chunk at 12 puts the next header at 12 + 8 + 5
    // + 1 = 26.
    at = body + size + (size & 1);
  }
  return false;
}

PcmSound MakeTone(int hz, int ms, int rate) {
  PcmSound s;
  s.rate = rate;
  s.channels = 1;
  size_t n = static_cast<size_t>(rate) * static_cast<size_t>(ms) / 1000;
  s.samples.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // The amplitude ramps up over the first 200 samples and down over the last 200, so the tone
    // starts and ends without a jump. At 22,050 Hz that is about 9 ms each way.
    double fade = std::min({1.0, static_cast<double>(i) / 200.0, static_cast<double>(n - i) / 200.0});
    s.samples[i] = static_cast<int16_t>(12000.0 * fade * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
  }
  return s;
}

SoundPlayer& DefaultSoundPlayer() {
  static AlsaPlayer player;
  return player;
}

}  // namespace vk
