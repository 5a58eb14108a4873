// Placeholder until the OS layer lands.
