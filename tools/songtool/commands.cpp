// Placeholder until the song tools land.
