#pragma once

// The system's fonts made ready before the first text is laid out, which
// otherwise waits for them on the UI thread. Both may run on any thread.
namespace marrowick::platform {

// Reads the font configuration (fontconfig on Linux; nothing to do on
// Windows). Needs no application object.
void read_font_configuration();

// Has Qt build its list of the system's fonts. Only once the application
// object exists.
void list_fonts();

}  // namespace marrowick::platform
