#include "client/views/account_read.h"

#include <map>
#include <utility>

namespace vk::views {
namespace {

struct Listeners {
  int next = 1;
  std::map<int, std::function<void()>> byId;
};

Listeners& All() {
  static Listeners l;
  return l;
}

}  // namespace

int AddAccountReadListener(std::function<void()> listener) {
  int id = All().next++;
  All().byId.emplace(id, std::move(listener));
  return id;
}

void RemoveAccountReadListener(int id) { All().byId.erase(id); }

void TellAccountRead() {
  // Copied: a listener may add or remove listeners while it is told.
  auto now = All().byId;
  for (auto& [id, listener] : now)
    if (All().byId.count(id)) listener();
}

}  // namespace vk::views
