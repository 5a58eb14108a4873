#pragma once
// The state of a file job, shared by a file-transfer session's jobs and the connection manager's
// file-action log, with the status text each state shows.

#include <QString>

class AppContext;

enum class JobState { none, inProgress, done, error, paused };

struct JobStateDisplay {
  // Translated; paused shows nothing.
  static QString display(AppContext& app, JobState state);
};
