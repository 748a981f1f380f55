// An ordered list of callables fired together: timers fire their ticks through one, sockets
// hand received datagrams on through one, the command-timer pool reports expiries through one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace lmvx {

template <typename... Args>
class CallbackList {
 public:
  using Callback = std::function<void(Args...)>;

  // Stores the callable under the next id (1, 2, 3 ... in subscription order).
  int32_t Subscribe(Callback callback) {
    ++nextId_;
    callbacks_.emplace(nextId_, std::move(callback));
    return nextId_;
  }

  // Calls every callable in ascending id order. The callables are copied first, so a
  // callable may destroy the list's owner without the loop touching freed memory.
  void Fire(Args... args) const {
    if (callbacks_.size() == 1) {
      Callback only = callbacks_.begin()->second;
      only(args...);
      return;
    }
    std::vector<Callback> copies;
    copies.reserve(callbacks_.size());
    for (const auto& entry : callbacks_) copies.push_back(entry.second);
    for (auto& callback : copies) callback(args...);
  }

  // Removes every entry; ids keep counting from where they were.
  void Clear() { callbacks_.clear(); }

  size_t Size() const { return callbacks_.size(); }
  bool Empty() const { return callbacks_.empty(); }

 private:
  std::map<int32_t, Callback> callbacks_;
  int32_t nextId_ = 0;
};

}  // namespace lmvx
