#include "gateway/entry.h"

int main() { return RunRequest(); }
