#pragma once
// System-wide hotkeys: the keys the dock buttons are bound to, answered while
// another program has the focus. One hotkey thread of the operating system's
// own kind registers, unregisters and receives them; every other task talks
// to it through the registry.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::globalkeys {

// Modifier bits, numbered as the Windows hotkey call takes them.
inline constexpr unsigned kModAlt = 1;
inline constexpr unsigned kModCtrl = 2;
inline constexpr unsigned kModShift = 4;

// A key text read: modifier bits and a virtual key ("A".."Z" and "0".."9"
// their own codes, Space 32, F1..F12 112..123).
struct Key {
  unsigned mods = 0;
  unsigned vk = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

// "Ctrl+", "Alt+", "Shift+" (exactly so, any order, a repeat counting once)
// before one key name: a capital letter, a digit, "Space" or "F" and a
// decimal 1 to 12 ("F05" is F5).
std::optional<Key> Parse(std::string_view text);
// Whether the key may be registered system-wide: it cannot collide with
// ordinary typing because it holds Ctrl or Alt, or is a function key.
bool Eligible(std::string_view text);

// Why the desktop keeps the key for itself whatever a program grabs, in
// plain English for the log; empty when it does not. X switches to a text
// console on Ctrl+Alt+F1 to F12: a grab of one succeeds and never fires, so
// the registry refuses them instead of reporting them registered.
std::string_view ReservedBy(std::string_view text);

using PressFn = std::function<void(const std::string& key)>;

namespace detail {
struct Shared;
class Thread;
using ThreadFactory = std::function<std::unique_ptr<Thread>(std::shared_ptr<Shared>)>;
}  // namespace detail

class Registry {
 public:
  // Starts the hotkey thread and returns once it is ready. Every press of a
  // registered key calls onPress with the key text on a task of its own.
  // Without a display (or the system's hotkey service) the registry still
  // starts; every key then fails to register.
  static std::unique_ptr<Registry> Start(PressFn onPress);
  static std::unique_ptr<Registry> Start(PressFn onPress, const detail::ThreadFactory& thread);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Replaces every registered key by the given ones; returns those that
  // could not be registered (taken by another program, kept by the desktop,
  // invalid, or all of them when the hotkey thread cannot be reached).
  // After Close: nothing.
  std::vector<std::string> Set(const std::vector<std::string>& keys);
  // Ends the hotkey thread (every key unregistered) and waits for it and for
  // the presses under way; later calls do nothing.
  void Close();

 private:
  Registry() = default;
  std::mutex setMu_;  // one Set at a time
  std::mutex closeMu_;
  bool closed_ = false;
  std::shared_ptr<detail::Shared> shared_;
  std::unique_ptr<detail::Thread> thread_;
};

}  // namespace quarro::globalkeys
