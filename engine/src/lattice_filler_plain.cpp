// The lattice filler written rule by rule, one pixel and one branch at a time.
// It is the reference for the fast filler in lattice_filler.cpp.
//
// Rows are in memory order (row 0 is the bottom picture row). Even rows carry
// their even columns, odd rows their odd columns; every average below reads
// lattice pixels only, so the order matters only for the edge copies.
#include "lattice_filler.h"

#include <cstdlib>
#include <cstring>

namespace zorbi::engine::codec {
namespace {

class Picture {
public:
    Picture(std::span<uint8_t> bytes, int width) : bytes_(bytes), width_(width) {}
    uint8_t* at(int row, int column) { return &bytes_[static_cast<size_t>((row * width_ + column) * 3)]; }

private:
    std::span<uint8_t> bytes_;
    int width_;
};

uint8_t halfSum(uint8_t a, uint8_t b)
{
    return static_cast<uint8_t>((a >> 1) + (b >> 1));
}

void horizontal(uint8_t* p, const uint8_t* l, const uint8_t* r)
{
    for (int k = 0; k < 3; ++k)
        p[k] = halfSum(l[k], r[k]);
}

void fourWay(uint8_t* p, const uint8_t* l, const uint8_t* r, const uint8_t* u, const uint8_t* d)
{
    for (int k = 0; k < 3; ++k)
        p[k] = halfSum(halfSum(u[k], d[k]), halfSum(l[k], r[k]));
}

void copy(uint8_t* p, const uint8_t* from)
{
    std::memcpy(p, from, 3);
}

// Fills pixel (row, column) from its four neighbours; `rowOdd` picks the rule.
void fillInterior(Picture& pic, int row, int column, bool rowOdd)
{
    uint8_t* p = pic.at(row, column);
    const uint8_t* l = pic.at(row, column - 1);
    const uint8_t* r = pic.at(row, column + 1);
    const uint8_t* u = pic.at(row - 1, column);
    const uint8_t* d = pic.at(row + 1, column);
    const int dh = std::abs(l[1] - r[1]);
    const int dv = std::abs(d[1] - u[1]);
    const bool useFourWay = rowOdd ? (dh > 128 && dv > 128) : (std::abs(dh - dv) < 128);
    if (useFourWay)
        fourWay(p, l, r, u, d);
    else if (dv < dh)
        horizontal(p, u, d);  // the vertical average
    else
        horizontal(p, l, r);
}

}  // namespace

void fillLatticePlain(std::span<uint8_t> bytes, int width, int height)
{
    Picture pic(bytes, width);
    const int last = width - 1;

    for (int c = 1; c <= width - 3; c += 2)
        horizontal(pic.at(0, c), pic.at(0, c - 1), pic.at(0, c + 1));
    copy(pic.at(0, last), pic.at(0, last - 1));

    for (int o = 1; o <= height - 3; o += 2) {
        copy(pic.at(o, 0), pic.at(o + 1, 0));
        for (int c = 2; c <= width - 2; c += 2)
            fillInterior(pic, o, c, true);
        copy(pic.at(o, last), pic.at(o, last - 1));  // replaces a decoded sample

        const int e = o + 1;
        for (int c = 1; c <= width - 3; c += 2)
            fillInterior(pic, e, c, false);
        copy(pic.at(e, last), pic.at(e, last - 1));
    }

    // Last row: no next row. Column 0 takes the pixel above it (a lattice
    // pixel of the even row before), as the odd rows' column 0 takes a vertical
    // neighbour; column W-1 keeps its decoded sample.
    const int top = height - 1;
    for (int c = 2; c <= width - 2; c += 2)
        horizontal(pic.at(top, c), pic.at(top, c - 1), pic.at(top, c + 1));
    copy(pic.at(top, 0), pic.at(top - 1, 0));
}

}  // namespace zorbi::engine::codec
