// The seven scenes, in show order. Each runs to its own end and returns.
#pragma once

void run_opening_scene();
void run_objects_scene();
void run_tree_scene();
void run_slideshow_scene();
void run_disc_scene();
void run_greetings_scene();
void run_text_scroller_scene();
