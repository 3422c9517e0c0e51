#include "launcher/Entry.h"

int main() { return kickmere::runLauncher(); }
