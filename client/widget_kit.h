#pragma once
// Makes the client's pictures and translations (built into the program) and
// its font fallback available; every widget of the kit calls it, any number
// of times.
void initWidgetKit();

// Push buttons that must read on any window background (the blue title and
// settings windows, the light dialogs): dark blue text on a light face.
extern const char* const kLightButtonStyle;

// Labels and check boxes on the blue windows (settings, login): white, and a
// pale blue-grey when disabled, both at 4.5:1 or better on the blue.
extern const char* const kOnBlueTextStyle;
