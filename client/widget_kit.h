#pragma once
// Makes the client's pictures and translations (built into the program) and
// its font fallback available; every widget of the kit calls it, any number
// of times.
void initWidgetKit();
