// The greetings scene's text: every line with the stage that shows it and its top-left corner.
#pragma once
#include <cstdint>

struct GreetingText {
    uint32_t stage;
    const char* text;
    int32_t x;
    int32_t y;
};

constexpr int GREETING_TEXT_COUNT = 27; // 23 greeting lines, three headings, one closing line
extern const GreetingText greeting_texts[GREETING_TEXT_COUNT]; // by stage, in drawing order
