// Placeholder until the song tools land.
int main() { return 0; }
