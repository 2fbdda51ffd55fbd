/*
 * Turns fractions of a parent's size into whole-pixel rectangles, settling the size first because
 * the position is taken from it. Nothing is clamped, so a child larger than its parent can get
 * negative coordinates.
 */
#include "base/geometry.h"

#include <cmath>

namespace marrowick {

namespace {
int round_px(double v) {
    // Halves go up, negative ones too: 2.5 gives 3 and -2.5 gives -2, where std::round would give
    // -3.
    return static_cast<int>(std::floor(v + 0.5));
}
}  // namespace

Point centered_window(int screen_width, int screen_height, int width, int height) {
    return {screen_width / 2 - width / 2, screen_height / 2 - height / 2};
}

Rect place_centered(int parent_width, int parent_height, double relx, double rely, double relwidth,
                    double relheight, int extra_width, int extra_height) {
    const int w = round_px(relwidth * parent_width) + extra_width;
    const int h = round_px(relheight * parent_height) + extra_height;
    return place_centered_fixed(parent_width, parent_height, relx, rely, w, h);
}

Rect place_centered_fixed(int parent_width, int parent_height, double relx, double rely, int width,
                          int height) {
    // An odd width puts its spare pixel after the centre.
    return {round_px(relx * parent_width) - width / 2, round_px(rely * parent_height) - height / 2,
            width, height};
}

Rect place_right_middle(int parent_width, int parent_height, double relx, double rely, int width,
                        int height) {
    return {round_px(relx * parent_width) - width, round_px(rely * parent_height) - height / 2,
            width, height};
}

}  // namespace marrowick
