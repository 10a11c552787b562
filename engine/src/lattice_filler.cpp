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

void fillWithRowKernels(const RowKernels* wide, std::span<uint8_t> bytes, int width, int height)
{
    const int rowBytes = 3 * width;
    const int last = width - 1;

    fillEdgeRow(pixelAt(bytes, width, 0, 0), 1, width - 3);
    copyPixel(pixelAt(bytes, width, 0, last), pixelAt(bytes, width, 0, last - 1));

    for (int o = 1; o <= height - 3; o += 2) {
        uint8_t* odd = pixelAt(bytes, width, o, 0);
        uint8_t* even = odd + rowBytes;
        fillInteriorRow(wide, true, odd, rowBytes);
        copyPixel(odd, even);                             // column 0 from the next row
        copyPixel(odd + 3 * last, odd + 3 * (last - 1));  // replaces a decoded sample
        fillInteriorRow(wide, false, even, rowBytes);
        copyPixel(even + 3 * last, even + 3 * (last - 1));
    }

    // Last row; column 0 takes the pixel above it, column W-1 keeps its sample.
    uint8_t* top = pixelAt(bytes, width, height - 1, 0);
    fillEdgeRow(top, 2, width - 2);
    copyPixel(top, top - rowBytes);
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

void fillLatticeWith(FillKernel kernel, std::span<uint8_t> bytes, int width, int height)
{
    // The row kernels work in whole 16-pixel groups.
    if (kernel == FillKernel::plain || width % kGroupPixels != 0) {
        fillLatticePlain(bytes, width, height);
        return;
    }
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
    static constexpr RowKernels avx2{fillOddRowAvx2, fillEvenRowAvx2};
    fillWithRowKernels(kernel == FillKernel::avx2 ? &avx2 : nullptr, bytes, width, height);
#elif defined(__SSE2__)
    fillWithRowKernels(nullptr, bytes, width, height);
#endif
}

void fillLattice(std::span<uint8_t> bytes, int width, int height)
{
    static const FillKernel best = fillKernelAvailable(FillKernel::avx2)   ? FillKernel::avx2
                                   : fillKernelAvailable(FillKernel::sse2) ? FillKernel::sse2
                                                                           : FillKernel::plain;
    fillLatticeWith(best, bytes, width, height);
}

}  // namespace zorbi::engine::codec
