// Profile files ("INI" files) with the semantics the client relies on:
//  - "[Section]" headers and "Key=Value" lines; section and key names match
//    without regard to ASCII case; a key is written as the caller spells it;
//  - values lose surrounding blanks and one pair of surrounding quotes;
//  - a missing file, section or key reads as the caller's default;
//  - numbers are decimal texts read like the host's profile function: an
//    optional sign and the leading digits ("12ab" is 12, "abc" is 0);
//  - writing a key replaces its line in place, or appends it to its section
//    (or a new section at the end); every other line, comments included,
//    stays as it was. Content is bytes (GBK), never converted.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

class ProfileFile {
 public:
  ProfileFile() = default;
  // Reads `hostPath`; a file that is missing or unreadable gives an empty
  // profile (every key reads as its default).
  explicit ProfileFile(std::string hostPath);

  bool Load();
  // Writes the whole file (ReplaceFile: a synced temporary file renamed over
  // it). False when it cannot be written.
  bool Save() const;
  // Reads the file again, applies `change` and writes it, all under the
  // folder's writer lock, so changes another instance saved in between are
  // kept. False when it cannot be written.
  bool Update(const std::function<void(ProfileFile&)>& change);

  bool Has(std::string_view section, std::string_view key) const;
  std::string GetString(std::string_view section, std::string_view key, std::string_view def = {}) const;
  int GetInt(std::string_view section, std::string_view key, int def) const;
  void SetString(std::string_view section, std::string_view key, std::string_view value);
  void SetInt(std::string_view section, std::string_view key, int value);

  const std::string& path() const { return path_; }
  std::string Text() const;
  void SetText(std::string_view text);

 private:
  // Index of the key line, or -1; `sectionEnd` receives the index after the
  // section's last non-empty line (or -1 when the section is missing).
  long Find(std::string_view section, std::string_view key, long* sectionEnd) const;

  std::string path_;
  std::vector<std::string> lines_;
};

// Reads the leading decimal integer of a profile value (sign allowed).
int ParseProfileInt(std::string_view text);

// One-call forms in the manner of the host's profile functions.
std::string ReadProfileString(const std::string& hostPath, std::string_view section, std::string_view key,
                              std::string_view def = {});
int ReadProfileInt(const std::string& hostPath, std::string_view section, std::string_view key, int def);
bool WriteProfileString(const std::string& hostPath, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace vk
