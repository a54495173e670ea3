/*
 * Keeps a profile as its lines, verbatim except a trailing CR, so writing one key alters only that
 * line. Lookups scan the lines through Find, matching section and key names by ASCII case; Text
 * rejoins them with CRLF. Save writes the whole text; Update rereads the disk under EditFile's
 * lock, applies the caller's change to this object and writes the result. The one-call helpers
 * build a fresh ProfileFile per call.
 */
#include "platform/profile.h"

#include <climits>
#include <fstream>
#include <sstream>

#include "platform/safe_file.h"

namespace vk {
namespace {

// Strips spaces, tabs and CR, but not newlines, which SetText has already split on.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Folds only A–Z, so GBK bytes of 128 and above must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// "[Name]" -> Name; otherwise false.
bool SectionName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// Comment lines starting with ';' or '#' and lines without '=' are not keys; the split is at the
// first '=', so "a=b=c" gives key "a" and value "b=c".
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

}  // namespace

int ParseProfileInt(std::string_view text) {
  text = Trim(text);
  bool neg = false;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    neg = text[i] == '-';
    ++i;
  }
  // The value is capped at INT_MAX+1 while digits accumulate, so long digit runs cannot overflow
  // and "-2147483648" still reaches INT_MIN; "+2147483648" clamps to INT_MAX. "12ab" gives 12, and
  // "abc" or "-" give 0.
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

// Load's result is ignored, so a missing or unreadable file leaves an empty profile.
ProfileFile::ProfileFile(std::string hostPath) : path_(std::move(hostPath)) { Load(); }

bool ProfileFile::Load() {
  // Cleared first so a failed open leaves no lines from an earlier load.
  lines_.clear();
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  SetText(ss.str());
  return true;
}

void ProfileFile::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  // A final "\n" adds no empty line because the loop stops at the end: "a\r\nb\n" gives ["a",
  // "b"].
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    start = end + 1;
  }
}

std::string ProfileFile::Text() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    // Every line, the last included, ends with CRLF, so a file read with bare LF is written back
    // with CRLF.
    out += "\r\n";
  }
  return out;
}

bool ProfileFile::Save() const {
  // A default-constructed profile has no path and cannot be saved or updated.
  if (path_.empty()) return false;
  return ReplaceFile(path_, Text());
}

bool ProfileFile::Update(const std::function<void(ProfileFile&)>& change) {
  if (path_.empty()) return false;
  return EditFile(path_, [&](std::string& contents) {
    SetText(contents);  // what is on disk now, another instance's changes included
    // The change runs on this object, so afterwards its lines are the disk contents plus the
    // change.
    change(*this);
    contents = Text();
    return true;
  });
}

// Only the first matching key counts, even across repeated sections. The end starts just after the
// header, so a new key in an empty section goes right below it. Blank lines never move the end:
// for "[System]", "sound=1", "Other=x", "", "[Upgrade]" the end is 3, before the blank separator.
long ProfileFile::Find(std::string_view section, std::string_view key, long* sectionEnd) const {
  bool inSection = false;
  long end = -1;
  long found = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    if (SectionName(lines_[i], name)) {
      inSection = EqualNoCase(name, section);
      if (inSection && end < 0) end = static_cast<long>(i) + 1;
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines_[i]).empty()) end = static_cast<long>(i) + 1;
    std::string_view k, v;
    if (found < 0 && KeyValue(lines_[i], k, v) && EqualNoCase(k, key)) found = static_cast<long>(i);
  }
  if (sectionEnd) *sectionEnd = end;
  return found;
}

bool ProfileFile::Has(std::string_view section, std::string_view key) const {
  return Find(section, key, nullptr) >= 0;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key, std::string_view def) const {
  long i = Find(section, key, nullptr);
  if (i < 0) return std::string(def);
  std::string_view k, v;
  KeyValue(lines_[static_cast<size_t>(i)], k, v);
  // One matching pair of quotes is removed and blanks inside stay: "\" Tessaron \"" gives "
  // Tessaron "; a lone quote character is kept.
  if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

int ProfileFile::GetInt(std::string_view section, std::string_view key, int def) const {
  long i = Find(section, key, nullptr);
  // Presence is checked first, so a present non-numeric value reads as 0, not as the default.
  if (i < 0) return def;
  return ParseProfileInt(GetString(section, key));
}

void ProfileFile::SetString(std::string_view section, std::string_view key, std::string_view value) {
  // The whole line is rebuilt with the caller's spelling and no blanks, so "sound = 1" becomes
  // "Sound=2".
  std::string line = std::string(key) + "=" + std::string(value);
  long sectionEnd = -1;
  long i = Find(section, key, &sectionEnd);
  if (i >= 0) {
    lines_[static_cast<size_t>(i)] = line;
  } else if (sectionEnd >= 0) {
    lines_.insert(lines_.begin() + sectionEnd, line);
  } else {
    // A missing section is appended at the end with its key.
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(line);
  }
}

void ProfileFile::SetInt(std::string_view section, std::string_view key, int value) {
  SetString(section, key, std::to_string(value));
}

std::string ReadProfileString(const std::string& hostPath, std::string_view section, std::string_view key,
                              std::string_view def) {
  return ProfileFile(hostPath).GetString(section, key, def);
}

int ReadProfileInt(const std::string& hostPath, std::string_view section, std::string_view key, int def) {
  return ProfileFile(hostPath).GetInt(section, key, def);
}

bool WriteProfileString(const std::string& hostPath, std::string_view section, std::string_view key,
                        std::string_view value) {
  // Update rereads the file under the lock, so what the constructor loaded here is replaced before
  // the change applies.
  ProfileFile f(hostPath);
  return f.Update([&](ProfileFile& p) { p.SetString(section, key, value); });
}

}  // namespace vk
