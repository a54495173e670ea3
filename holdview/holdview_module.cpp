/*
 * Routes the module's dispatch calls. Calls naming another module go to the host unchanged; with
 * no host they get the missing-interface text. Calls for this module's own name run "_Initialize",
 * "_Terminate" or "_SetHintText". stateMutex_ guards the name and host set by CreateInterface.
 * boxMutex_ lets only one hint change run at a time: each change starts or reuses a
 * HoldviewThread, posts it a message and waits on the shared done_ event.
 */
#include "holdview/holdview_module.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/gbk.h"

namespace holdview {

// Size is checked first so that size - 1 cannot wrap. Example: a 10-byte text with resultSize 5
// copies 4 bytes and puts the terminator at index 4, while resultSize 1 gives an empty string.
void WriteResult(char* result, int resultSize, std::string_view text) {
  if (result == nullptr || resultSize <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(resultSize) - 1);
  std::memcpy(result, text.data(), n);
  result[n] = '\0';
}

HoldviewModule::HoldviewModule(WindowFactory makeWindow) : makeWindow_(std::move(makeWindow)) {}

HoldviewModule::~HoldviewModule() {
  std::lock_guard lock(boxMutex_);
  if (thread_) {
    thread_.reset();  // closes the box and waits for its thread
    done_.reset();
  }
}

void HoldviewModule::CreateInterface(DllDispatchFunc host, const char* name) {
  std::string n = name ? name : "";
  // A 70-byte name is stored as its first 63 bytes, and only that cut name reaches this module
  // afterwards.
  if (n.size() > kMaxNameBytes) n.resize(kMaxNameBytes);
  std::lock_guard lock(stateMutex_);
  host_ = host;
  name_ = std::move(n);
}

std::string HoldviewModule::Name() {
  std::lock_guard lock(stateMutex_);
  return name_;
}

std::string HoldviewModule::CurrentHint() {
  std::lock_guard lock(boxMutex_);
  return hint_;
}

bool HoldviewModule::BoxShown() {
  std::lock_guard lock(boxMutex_);
  return thread_ != nullptr;
}

int HoldviewModule::Dispatch(const char* module, const char* code, DllParamList* params,
                             char* result, int resultSize) noexcept {
  try {
    DllDispatchFunc host;
    bool mine;
    {
      std::lock_guard lock(stateMutex_);
      host = host_;
      // An exact, case-sensitive match. A null module is never this module's, so it goes to the
      // host.
      mine = module != nullptr && name_ == module;
    }
    if (!mine) {
      // The host may call back into this module: call it without our lock.
      if (host != nullptr) return host(module, code, params, result, resultSize);
      WriteResult(result, resultSize, GBK("访问外部模块时还没有建立Dll接口！"));
      return 0;
    }
    std::string op = code ? code : "";
    if (op == "_Initialize" || op == "_Terminate") {
      // The text is read but not used, so any list, null included, answers 1.
      ReadParamText(params, 0, kMaxInitParamBytes);
      return 1;
    }
    if (op == "_SetHintText") {
      return SetHintText(ReadParamText(params, 0, static_cast<size_t>(-1)));
    }
    if (result != nullptr && resultSize > 0) {
      // The code is an argument, never the format.
      std::snprintf(result, static_cast<size_t>(resultSize), GBKC("操作码：%s没有定义！"),
                    op.c_str());
    }
    return 0;
  } catch (...) {
    WriteResult(result, resultSize, "");
    return 0;
  }
}

int HoldviewModule::SetHintText(std::string hint) {
  // Cut at a character boundary. 1100 ASCII bytes keep 1035, but 600 two-byte characters keep
  // 1034, because the 518th would otherwise be split.
  hint.resize(vk::GbkSafePrefix(hint, kMaxHintBytes));
  std::lock_guard lock(boxMutex_);
  hint_ = hint;
  if (!hint_.empty()) {
    if (thread_ && thread_->Ended()) ForgetBox();
    if (!thread_) {
      done_ = std::make_unique<vk::Event>(vk::Event::Reset::Manual);
      thread_ = std::make_unique<HoldviewThread>(makeWindow_(), *done_);
      thread_->Start();
    }
    // Reset before posting, so that an earlier Set cannot end this wait. A failed Post means the
    // thread has already ended, so there is nothing to wait for.
    done_->ResetEvent();
    if (thread_->Post(kShowHintMessage, hint_)) done_->Wait();
    // A thread that could not create its box (no display) has ended by now;
    // forget it so that the next hint tries again instead of waiting on it.
    if (thread_->Ended()) ForgetBox();
  } else if (thread_) {
    done_->ResetEvent();
    if (thread_->Post(kCloseBoxMessage)) done_->Wait();
    ForgetBox();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 1;
}

void HoldviewModule::ForgetBox() {
  // Joining first means the thread has finished with its window and done_ before both are
  // destroyed.
  thread_->Join();
  thread_.reset();
  done_.reset();
}

}  // namespace holdview
