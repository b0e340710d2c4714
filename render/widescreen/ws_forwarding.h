// The start-up's hand-over of the game's [widescreen] tables to the
// widescreen layer, shared by the program and the headless runner.
#pragma once

#include "config/game_config.h"

// Calls the layer's setters once, in the start-up's order, with the values
// of the game configuration.
void ws_forward_game_config(const BrantovexV4::GameConfig& config);
