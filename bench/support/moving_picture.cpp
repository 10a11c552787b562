/*
 * Computes each pixel from its position and the frame number, laying box, disc, stripes and noise
 * over a gradient in that order. No state is kept between calls, and the noise is seeded from the
 * frame number, so a frame can be made again alone.
 */
#include "support/moving_picture.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace bench {

std::vector<uint8_t> movingPicture(int width, int height, int frame)
{
    std::mt19937 rng(static_cast<uint32_t>(1000 + frame));
    std::uniform_int_distribution<int> noise(-2, 2);
    std::vector<uint8_t> pic(static_cast<size_t>(3) * width * height);
    const double boxX = width * 0.2 + 2 * frame, boxY = height * 0.3 + frame;
    const double discX = width * 0.65 - frame, discY = height * 0.55, discR = height * 0.18;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width, fy = double(y) / height;
            double v[3] = {50 + 110 * fx, 40 + 140 * fy, 120 + 60 * std::sin(6.0 * fx + 2.0 * fy)};
            if (x >= boxX && x < boxX + width * 0.2 && y >= boxY && y < boxY + height * 0.25)
                v[0] = 30, v[1] = 20, v[2] = 160;
            const double r = std::hypot(x - discX, y - discY);
            // The edge fades over 3 pixels: 1.5 pixels inside the radius the share is 0.5, and a
            // channel of 100 becomes 167.5.
            const double disc = std::clamp((discR - r) / 3.0, 0.0, 1.0);
            for (double& c : v)
                c = c * (1 - disc) + 235 * disc;
            if (x < width / 5 && y > height * 0.7)
                v[1] = (x / 3) % 2 ? 200 : 60;
            for (int k = 0; k < 3; ++k)
                pic[static_cast<size_t>((y * width + x) * 3 + k)] =
                    static_cast<uint8_t>(std::clamp(int(v[k]) + noise(rng), 0, 255));
        }
    }
    return pic;
}

}  // namespace bench
