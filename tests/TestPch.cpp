// Holds the precompiled header that every test executable reuses; it is
// an executable so that its code-generation flags match theirs.
int main() { return 0; }
