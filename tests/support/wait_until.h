#pragma once
// Waiting for a condition in tests, with the event loop running and a time limit.

#include <functional>

// Processes events until the condition holds or the time is up; answers the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
