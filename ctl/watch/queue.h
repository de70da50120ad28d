// watch's queue between the taker and the store worker (pure; the caller
// locks): captures in the order they were taken, bounded by the bytes they
// hold. One capture is always accepted into an empty queue, whatever its
// size, so that no capture is too large to be taken.
#pragma once
#include <cstddef>
#include <deque>

namespace ctl {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t limitBytes) : limit_(limitBytes) {}
  // False (and nothing queued) when the item would take the queue past
  // its bound.
  bool Push(T item, std::size_t bytes) {
    if (!items_.empty() && (bytes > limit_ || bytes_ > limit_ - bytes)) return false;
    items_.push_back(Item{static_cast<T&&>(item), bytes});
    bytes_ += bytes;
    if (bytes_ > highBytes_) highBytes_ = bytes_;
    if (items_.size() > highCount_) highCount_ = items_.size();
    return true;
  }
  bool Pop(T* item) {
    if (items_.empty()) return false;
    *item = static_cast<T&&>(items_.front().value);
    bytes_ -= items_.front().bytes;
    items_.pop_front();
    return true;
  }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  std::size_t bytes() const { return bytes_; }
  std::size_t limit() const { return limit_; }
  // Storing is behind: past half the bound, only the raw record is stored
  // at once and the other forms are made later.
  bool behind() const { return bytes_ > limit_ / 2; }
  std::size_t highBytes() const { return highBytes_; }
  std::size_t highCount() const { return highCount_; }

 private:
  struct Item {
    T value;
    std::size_t bytes;
  };
  std::deque<Item> items_;
  std::size_t limit_;
  std::size_t bytes_ = 0, highBytes_ = 0, highCount_ = 0;
};

}  // namespace ctl
