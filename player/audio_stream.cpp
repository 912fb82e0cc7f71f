// Placeholder until the real-time player lands.
