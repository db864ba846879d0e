// Scene slot: not built yet, returns at once.
#include "scenes/scenes.h"

void run_greetings_scene() {}
