// The decoder's lattice filler: the edge rows and copies here, the interior
// rows through the fastest vector row kernel the processor has (see
// lattice_rows.h). Rules and order are those of fillLatticePlain.
#include "lattice_filler.h"
#include "lattice_rows.h"

#include <cstddef>
#include <cstring>

namespace zorbi::engine::codec {
namespace {

uint8_t* pixelAt(std::span<uint8_t> bytes, int width, int row, int column)
{
    return &bytes[static_cast<size_t>((row * width + column) * 3)];
}

void copyPixel(uint8_t* to, const uint8_t* from)
{
    std::memcpy(to, from, 3);
}

// Row 0 and the last row: horizontal averages of the lattice pixels beside.
void fillEdgeRow(uint8_t* row, int firstColumn, int lastColumn)
{
    for (int c = firstColumn; c <= lastColumn; c += 2) {
        uint8_t* p = row + 3 * c;
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<uint8_t>((p[k - 3] >> 1) + (p[k + 3] >> 1));
    }
}

struct RowKernels {
    RowKernel odd;
    RowKernel even;
};

// Fills one interior row: the wide kernel as far as it goes, the SSE2 one for
// what is left.
void fillInteriorRow(const RowKernels* wide, bool oddRow, uint8_t* row, int rowBytes)
{
    const uint8_t* up = row - rowBytes;
    const uint8_t* down = row + rowBytes;
    int done = 0;
    if (wide)
        done = (oddRow ? wide->odd : wide->even)(row, up, down, 0, rowBytes);
    (oddRow ? fillOddRowSse2 : fillEvenRowSse2)(row, up, down, done, rowBytes);
}

// Fills rows [from, to) in memory order, each by its rule: row 0 and the
// last row from their own lattice pixels, the rows between with the row
// kernels and the edge copies.
void fillRows(const RowKernels* wide, std::span<uint8_t> bytes, int width, int height, int from, int to)
{
    const int rowBytes = 3 * width;
    const int last = width - 1;
    for (int r = from; r < to; ++r) {
        uint8_t* row = pixelAt(bytes, width, r, 0);
        if (r == 0) {
            fillEdgeRow(row, 1, width - 3);
            copyPixel(row + 3 * last, row + 3 * (last - 1));
        } else if (r == height - 1) {
            // Column 0 takes the pixel above it, column W-1 keeps its sample.
            fillEdgeRow(row, 2, width - 2);
            copyPixel(row, row - rowBytes);
        } else if (r % 2 == 1) {
            fillInteriorRow(wide, true, row, rowBytes);
            copyPixel(row, row + rowBytes);                   // column 0 from the next row
            copyPixel(row + 3 * last, row + 3 * (last - 1));  // replaces a decoded sample
        } else {
            fillInteriorRow(wide, false, row, rowBytes);
            copyPixel(row + 3 * last, row + 3 * (last - 1));
        }
    }
}

bool processorHasAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = [] {
        __builtin_cpu_init();  // harmless when done, needed before constructors have run
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

FillKernel bestKernel();

// The row kernels of `kernel` (not plain) on rows [from, to).
void fillRowsWith(FillKernel kernel, std::span<uint8_t> bytes, int width, int height, int from, int to)
{
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
    static constexpr RowKernels avx2{fillOddRowAvx2, fillEvenRowAvx2};
    fillRows(kernel == FillKernel::avx2 ? &avx2 : nullptr, bytes, width, height, from, to);
#elif defined(__SSE2__)
    fillRows(nullptr, bytes, width, height, from, to);
#endif
}

}  // namespace

bool fillKernelAvailable(FillKernel kernel)
{
    switch (kernel) {
    case FillKernel::plain:
        return true;
#if defined(__SSE2__)
    case FillKernel::sse2:
        return true;
    case FillKernel::avx2:
        return processorHasAvx2();
#else
    case FillKernel::sse2:
    case FillKernel::avx2:
        return false;
#endif
    }
    return false;
}

namespace {
FillKernel bestKernel()
{
    static const FillKernel best = fillKernelAvailable(FillKernel::avx2)   ? FillKernel::avx2
                                   : fillKernelAvailable(FillKernel::sse2) ? FillKernel::sse2
                                                                           : FillKernel::plain;
    return best;
}
}  // namespace

void fillLatticeWith(FillKernel kernel, std::span<uint8_t> bytes, int width, int height)
{
    // The row kernels work in whole 16-pixel groups.
    if (kernel == FillKernel::plain || width % kGroupPixels != 0) {
        fillLatticePlain(bytes, width, height);
        return;
    }
    fillRowsWith(kernel, bytes, width, height, 0, height);
}

void fillLattice(std::span<uint8_t> bytes, int width, int height)
{
    fillLatticeWith(bestKernel(), bytes, width, height);
}

bool fillsRowByRow(int width)
{
    return bestKernel() != FillKernel::plain && width % kGroupPixels == 0;
}

void fillLatticeRows(std::span<uint8_t> bytes, int width, int height, int from, int to)
{
    fillRowsWith(bestKernel(), bytes, width, height, from, to);
}

}  // namespace zorbi::engine::codec
