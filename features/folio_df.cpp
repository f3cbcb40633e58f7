// Placeholder until the derived features land.
