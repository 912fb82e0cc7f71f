// Placeholder until the real-time player lands.
int main() { return 0; }
