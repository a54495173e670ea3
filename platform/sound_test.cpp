/*
 * Checks the WAV decoder against the shipped alert sounds and against broken input. Also checks
 * the tone generator's length and frequency, and that queuing sounds returns promptly even when a
 * file is missing.
 */
#include "platform/sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gbk.h"

namespace vk {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Sound, ShippedAlertSoundsDecode) {
  for (const char* name : {UTF8_TEXT("信息到达.wav"), UTF8_TEXT("开收盘提示.wav"), UTF8_TEXT("指令单错误.wav"),
                           UTF8_TEXT("连接中断.wav"), UTF8_TEXT("报入成功.wav"), UTF8_TEXT("成交通知.wav"),
                           UTF8_TEXT("撤单.wav")}) {
    PcmSound s;
    ASSERT_TRUE(DecodeWav(ReadFile(std::filesystem::path(VK_SOURCE_DIR) / "res" / name), s)) << name;
    EXPECT_EQ(s.rate, 22050);
    EXPECT_EQ(s.channels, 1);
    double seconds = static_cast<double>(s.samples.size()) / s.rate;
    EXPECT_GT(seconds, 0.05) << name;
    EXPECT_LT(seconds, 1.0) << name << ": alert sounds stay short";
  }
}

TEST(Sound, BadFilesAreRefused) {
  PcmSound s;
  EXPECT_FALSE(DecodeWav("", s));
  EXPECT_FALSE(DecodeWav("RIFF\x10\0\0\0WAVEdata", s));
  std::string wav = ReadFile(std::filesystem::path(VK_SOURCE_DIR) / "res" / UTF8_TEXT("撤单.wav"));
  // Cutting the file in half leaves the data chunk's declared size past the end.
  EXPECT_FALSE(DecodeWav(wav.substr(0, wav.size() / 2), s)) << "a file that ends early";
  std::string eightBit = wav;
  // Offset 34 is the bits-per-sample field when the format chunk directly follows the 12-byte
  // header: 12 + 8 + 14.
  eightBit[34] = 8;  // bits per sample
  EXPECT_FALSE(DecodeWav(eightBit, s));
}

TEST(Sound, BeepToneAndNeverBlocking) {
  PcmSound tone = MakeTone(1000, 200);
  // 200 ms at the default 22,050 Hz is 22050 * 200 / 1000 = 4410 samples.
  EXPECT_EQ(tone.samples.size(), 22050u / 5);
  // One full period of 1,000 Hz at 22,050 Hz is about 22 samples: the sign
  // changes about 400 times in 200 ms.
  int changes = 0;
  for (size_t i = 1; i < tone.samples.size(); ++i) changes += (tone.samples[i - 1] < 0) != (tone.samples[i] < 0);
  EXPECT_NEAR(changes, 400, 10);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    DefaultSoundPlayer().Beep(1000, 200);
    DefaultSoundPlayer().PlayFile("/no/such/file.wav");
  }
  // Twenty beeps and twenty missing files must return within half a second, though the beeps alone
  // ask for four seconds of tone.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "playing never blocks";
}

}  // namespace
}  // namespace vk
