#pragma once

namespace marrowick {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// Top-left corner of a w x h window centred on the screen: the screen's halves
// are rounded down before half the window is taken off.
Point centered_window(int screen_width, int screen_height, int width, int height);

// A child placed by its centre at a fraction of its parent's size, sized as a
// fraction of the parent plus fixed pixels.
Rect place_centered(int parent_width, int parent_height, double relx, double rely, double relwidth,
                    double relheight, int extra_width = 0, int extra_height = 0);

// A child of a fixed size placed by its centre at a fraction of its parent.
Rect place_centered_fixed(int parent_width, int parent_height, double relx, double rely, int width,
                          int height);

// A child of a fixed size placed by the middle of its right edge.
Rect place_right_middle(int parent_width, int parent_height, double relx, double rely, int width,
                        int height);

}  // namespace marrowick
