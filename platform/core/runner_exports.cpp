// Placeholder until the runner exports land.
