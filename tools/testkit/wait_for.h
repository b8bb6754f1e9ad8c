// Waiting in tests for another thread or process to reach a state.
#pragma once
#include <chrono>
#include <thread>

// Polls `pred` every 10 ms until it holds or `timeout` has passed; true when it held.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
