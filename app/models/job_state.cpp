/*
 * Turns a job state into its status text through a switch that names each enumerator, so a value
 * outside the enum reaches the final empty string.
 */
#include "models/job_state.h"

#include "common/options.h"

QString JobStateDisplay::display(AppContext& app, JobState state) {
  switch (state) {
  case JobState::none: return translate(app, QStringLiteral("Waiting"));
  case JobState::inProgress: return translate(app, QStringLiteral("Transfer file"));
  case JobState::done: return translate(app, QStringLiteral("Finished"));
  case JobState::error: return translate(app, QStringLiteral("Error"));
  case JobState::paused: return QString();
  }
  return QString();
}
