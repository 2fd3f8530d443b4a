// A few threads that list the directories of a walk ahead of it, and hand the listings over in the
// order the walk enters those directories (pre-order, entries of a directory in their listed order),
// whichever thread finishes first. Listing is mostly waiting for the system; two threads keep a walk fed
// where one left it waiting, and the walk still meets every entry where it would have without them.
//
// What is listed ahead is bounded: at most `listings` listings (and about `names` entries in them) wait
// for the walk, besides one per thread being listed, so a tree of any size costs the same memory and
// handles. The directory the walk needs next is always listed first, so the bound never keeps it waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tessvane::platform {

struct ListingPoolLimits {
  std::size_t threads = 2;
  std::size_t listings = 64;                   // listed and waiting for the walk
  std::size_t names = std::size_t{1} << 18;    // entries in those listings
};

// `Item` is what listing one directory gives. The pool knows it through three functions, called on the
// pool's threads and never under its lock:
//   list(parent, index)  lists entry `index` of `parent`, a directory (an item that failed is an item too);
//   ahead(item, out)     appends the indexes of the item's entries to be listed ahead, ascending;
//   size(item)           how many entries the item holds, counted against `names`.
template <class Item>
class ListingPool {
 public:
  using ItemPtr = std::shared_ptr<const Item>;
  struct Hooks {
    std::function<ItemPtr(const Item& parent, std::uint32_t index)> list;
    std::function<void(const Item& item, std::vector<std::uint32_t>& out)> ahead;
    std::function<std::size_t(const Item& item)> size;
  };

  // Starts listing the entries of `root` that ahead() names, and what is below them.
  ListingPool(ItemPtr root, Hooks hooks, ListingPoolLimits limits = {})
      : hooks_(std::move(hooks)), limits_(limits) {
    std::vector<std::uint32_t> children;
    hooks_.ahead(*root, children);
    for (const std::uint32_t index : children) slots_.emplace(Key{index}, Slot(root, index));
    threads_.reserve(limits_.threads);
    for (std::size_t i = 0; i < limits_.threads; ++i) threads_.emplace_back([this] { run(); });
  }

  // Ends the listing: a thread in the middle of a directory finishes that one and no other.
  ~ListingPool() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  ListingPool(const ListingPool&) = delete;
  ListingPool& operator=(const ListingPool&) = delete;

  // The listing of the next directory in the walk's order, waiting for it if need be; null once every
  // directory listed ahead has been taken (a caller that asks then has lost count), or once `stop`
  // is set while it waits.
  ItemPtr next(const std::atomic<bool>* stop = nullptr) {
    std::unique_lock lock(mutex_);
    if (!retiring_.empty()) {
      retired_.insert(retired_.end(), std::make_move_iterator(retiring_.begin()),
                      std::make_move_iterator(retiring_.end()));
      retiring_.clear();
    }
    for (;;) {
      if (slots_.empty()) return nullptr;
      auto first = slots_.begin();
      if (first->second.state == State::Ready) {
        ItemPtr item = std::move(first->second.item);
        --ready_;
        names_ -= first->second.size;
        slots_.erase(first);
        // A waiting thread is woken when the next directory has not been begun, or once half the room
        // is free again, not for every listing taken: a wake-up costs more than listing a small folder.
        const bool nextNotBegun = !slots_.empty() && slots_.begin()->second.state == State::Waiting;
        const bool halfFree = ready_ + listing_ <= limits_.listings / 2 && names_ <= limits_.names / 2;
        const bool wake = threadsWaiting_ > 0 && (nextNotBegun || halfFree) && pick() != slots_.end();
        lock.unlock();
        if (wake) work_.notify_one();
        return item;
      }
      if (first->second.state == State::Waiting && threadsWaiting_ > 0) work_.notify_one();
      walkWaiting_ = true;
      if (stop == nullptr) {
        ready_cv_.wait(lock, [this] { return !walkWaiting_; });
        continue;
      }
      // Whoever sets `stop` knows nothing of this pool: it is looked at now and then while waiting.
      while (walkWaiting_) {
        if (stop->load(std::memory_order_relaxed)) {
          walkWaiting_ = false;
          return nullptr;
        }
        ready_cv_.wait_for(lock, kStopPoll);
      }
    }
  }

  // A listing the walk is done with, released on a pool thread (closing its directory there), which
  // has time to spare while the walk works.
  void retire(ItemPtr item) { retiring_.push_back(std::move(item)); }

 private:
  using Key = std::vector<std::uint32_t>;  // indexes from the root down: ordered as the walk meets them
  static constexpr std::size_t kWakeBatch = 8;
  static constexpr std::chrono::milliseconds kStopPoll{20};
  enum class State : std::uint8_t { Waiting, Listing, Ready };
  struct Slot {
    Slot(ItemPtr listedIn, std::uint32_t at) : parent(std::move(listedIn)), index(at) {}
    ItemPtr parent;  // held until the entry is listed
    std::uint32_t index = 0;
    State state = State::Waiting;
    ItemPtr item;
    std::size_t size = 0;
  };

  // The first directory not yet begun, if the bound lets it begin now: always the one the walk needs
  // next, others only while the listings waiting stay within the limits.
  typename std::map<Key, Slot>::iterator pick() {
    const bool room = ready_ + listing_ < limits_.listings && names_ < limits_.names;
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (it->second.state != State::Waiting) continue;
      if (it == slots_.begin() || room) return it;
      break;
    }
    return slots_.end();
  }

  // How many listings the walk can take one after the other without waiting.
  std::size_t readyRun() const {
    std::size_t run = 0;
    for (auto it = slots_.begin(); it != slots_.end() && it->second.state == State::Ready && run < kWakeBatch; ++it) {
      ++run;
    }
    return run;
  }

  void run() {
    std::vector<ItemPtr> done;
    std::vector<std::uint32_t> children;
    std::unique_lock lock(mutex_);
    for (;;) {
      done.swap(retired_);
      if (!done.empty()) {
        lock.unlock();
        done.clear();  // closes their directories outside the lock
        lock.lock();
      }
      auto it = slots_.end();
      while (!stopped_ && (it = pick()) == slots_.end()) {
        ++threadsWaiting_;
        work_.wait(lock);
        --threadsWaiting_;
      }
      if (stopped_) return;
      Slot& slot = it->second;
      slot.state = State::Listing;
      ++listing_;
      ItemPtr parent = std::move(slot.parent);
      const std::uint32_t index = slot.index;
      lock.unlock();

      ItemPtr item = hooks_.list(*parent, index);
      parent.reset();  // may close the parent's directory: not under the lock
      children.clear();
      hooks_.ahead(*item, children);
      const std::size_t size = hooks_.size(*item);

      lock.lock();
      // `it` still names the slot: only ready slots are ever erased.
      Key key = it->first;
      --listing_;
      ++ready_;
      names_ += size;
      slot.state = State::Ready;
      slot.size = size;
      for (const std::uint32_t child : children) {
        key.push_back(child);
        slots_.emplace(key, Slot(item, child));
        key.pop_back();
      }
      slot.item = std::move(item);
      // A walk that caught up is woken once a few listings wait for it, not for each one, unless no
      // more are on their way.
      const bool walkWakes = walkWaiting_ && slots_.begin()->second.state == State::Ready &&
                             (listing_ == 0 || readyRun() >= kWakeBatch);
      if (walkWakes) walkWaiting_ = false;
      if (!children.empty() && threadsWaiting_ > 0) work_.notify_one();
      if (walkWakes) {
        lock.unlock();
        ready_cv_.notify_one();
        lock.lock();
      }
    }
  }

  Hooks hooks_;
  const ListingPoolLimits limits_;
  std::mutex mutex_;
  std::condition_variable work_;      // a directory to list, room to list it, or the end
  std::condition_variable ready_cv_;  // the walk's next listing is ready
  std::map<Key, Slot> slots_;         // every directory listed ahead and not yet taken, in walk order
  std::vector<ItemPtr> retired_;      // for a pool thread to release
  std::vector<ItemPtr> retiring_;     // the walk's own, handed over at its next call
  std::size_t ready_ = 0;
  std::size_t listing_ = 0;
  std::size_t names_ = 0;
  std::size_t threadsWaiting_ = 0;
  bool walkWaiting_ = false;
  bool stopped_ = false;
  std::vector<std::thread> threads_;  // last: they start once everything above exists
};

}  // namespace tessvane::platform
