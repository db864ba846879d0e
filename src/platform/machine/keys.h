// The keyboard as the show sees it: the console's key test and reads, the BIOS keystroke read.
#pragma once

constexpr int SCAN_ESC = 1;

// Is a key waiting? (On the virtual clock a test costs a poll's time.)
bool key_waiting();
// Waits for one keystroke: scan code and character (Esc = 1, 27). Returns false, at once,
// when there is no key source at all ("no key"): the show never hangs.
bool read_keystroke(int* scan_code, int* character);
// Waits for one character without echo; -1 when there is no key source.
int read_char_no_echo();
