/*
 * Builds a reference 1-bit screen of a gray image. Each level 0..255 is raised to an exponent
 * chosen by resolution and density. The threshold is then taken from the 32 x 32 matrix at 1200
 * dpi or the 16 x 16 one otherwise. Each line is packed first pixel in the top bit, in whole
 * bytes, with set bits white.
 */
#include "tests/print/reference.h"

#include <cmath>

#include "render/enhance/threshold.h"

std::vector<uint8_t> RefScreen(const uint8_t* gray, uint32_t stride, uint32_t width,
                               uint32_t height, uint32_t dpi, uint32_t density, bool applyHalftone,
                               uint32_t firstLine) {
    // Exponents by density (0 ... 7); 1200 dpi has none for 0 and uses density 4's.
    static const double k600[8] = {1.1, 3.0, 2.0, 1.5, 1.2, 0.9, 0.7, 0.5};
    static const double k1200[8] = {2.2, 4.4, 3.6, 2.7, 2.2, 1.75, 1.32, 1.1};
    // Densities above 7 fall back to index 4. At 600 dpi that exponent, 1.2, gives curve[128] =
    // floor(255 x (128/255)^1.2 + 0.5) = 112, the single threshold used when halftoning is off.
    const double gamma = (dpi == 1200 ? k1200 : k600)[density <= 7 ? density : 4];
    int curve[256];
    for (int i = 0; i < 256; ++i)
        curve[i] = static_cast<int>(
            std::floor(255.0 * std::pow(static_cast<double>(static_cast<float>(i) / 255.0f), gamma) + 0.5));
    const uint32_t size = dpi == 1200 ? 32 : 16;
    const uint8_t* matrix = dpi == 1200 ? g_Threshold32 : g_Threshold16;

    const uint32_t lineBytes = (width + 7) / 8;
    std::vector<uint8_t> out(size_t{lineBytes} * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < lineBytes * 8; ++x) {
            bool white = true;  // pad bits
            if (x < width) {
                const int g = gray[size_t{y} * stride + x];
                const int t = applyHalftone
                                  ? curve[matrix[((firstLine + y) % size) * size + x % size]]
                                  : curve[128];
                // Gray 255 is white and gray 0 is black whatever the threshold; between them a
                // pixel is white when it reaches the threshold.
                white = g == 255 || (g != 0 && g >= t);
            }
            if (white) out[size_t{y} * lineBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    return out;
}
