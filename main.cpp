// Program entry: a stand-in until the application object exists.
#include <cstdio>

int main() { return 0; }
