/* The Zorbi video engine: capture, the frame codec, deltas and packing,
 * timed playback, display and still pictures, as plain C functions.
 *
 * Conventions: 16-bit arguments are int16_t, 32-bit ones int32_t; every
 * result is int32_t (0 or a byte count for success, small negative numbers
 * for the engine's own failures) unless it is a handle. The caller owns every
 * buffer it passes. */
#ifndef ZRBENG21_H
#define ZRBENG21_H

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(ZORB_BUILDING_LIBRARY)
#define ZORB_API __attribute__((visibility("default")))
#else
#define ZORB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Drawing target ---------------------------------------------------
 * What the engine draws into wherever it is handed a window or device
 * context. The program owns it; the engine locks `lock` while it reads or
 * writes pixels or size and increments `changes` (atomically) after each
 * completed drawing. The program repaints when `changes` moves. Pixels are
 * top-down rows of `width` 32-bit values 0xFFRRGGBB (QImage::Format_RGB32).
 *
 * A drawing into the rectangle (x, y, w, h) makes the target's size
 * (x + w) x (y + h), rows (x + w) pixels apart; when that differs from the
 * size before, the whole target is cleared to black first, otherwise the
 * pixels outside the rectangle keep what was drawn there. A drawing that
 * would not fit in `capacity` pixels draws nothing. Every engine function
 * that takes a target accepts a null one and then draws nothing. The program
 * keeps a target alive while the engine may draw into it (for the playback
 * target: until ZORBTerminate). */
typedef struct ZorbDC {
    uint32_t* pixels; /* capacity pixels */
    int32_t capacity; /* number of pixels the buffer holds */
    int32_t width;    /* size drawn last; rows are `width` pixels apart */
    int32_t height;
    pthread_mutex_t lock;
    uint32_t changes; /* read and written with __atomic builtins only */
} ZorbDC;

/* Makes a target able to hold `capacity` pixels; returns 0, or -1 when the
 * buffer cannot be allocated (the target then holds none). */
static inline int32_t ZorbDCInit(ZorbDC* dc, int32_t capacity)
{
    memset(dc, 0, sizeof *dc);
    pthread_mutex_init(&dc->lock, NULL);
    if (capacity <= 0)
        return 0;
    dc->pixels = (uint32_t*)calloc((size_t)capacity, sizeof(uint32_t));
    if (!dc->pixels)
        return -1;
    dc->capacity = capacity;
    return 0;
}

static inline void ZorbDCRelease(ZorbDC* dc)
{
    pthread_mutex_lock(&dc->lock);
    free(dc->pixels);
    dc->pixels = NULL;
    dc->capacity = dc->width = dc->height = 0;
    pthread_mutex_unlock(&dc->lock);
    pthread_mutex_destroy(&dc->lock);
}

static inline uint32_t ZorbDCChanges(const ZorbDC* dc)
{
    return __atomic_load_n(&dc->changes, __ATOMIC_ACQUIRE);
}

/* ---- Engine frame and buffer utilities ---- */
ZORB_API int32_t ZORBInitialize(int32_t ignored);
ZORB_API int32_t ZORBTerminate(void);
ZORB_API int32_t ZORB_H263Man(void);
ZORB_API int32_t ZORB_G723Man(void);
ZORB_API int32_t ZORB_H323SessionMan(void);
ZORB_API int32_t ZORBCopyBuffer(const void* src, uint32_t count, void* dst);
ZORB_API int32_t ZORBLongtoString(const void* src, int32_t count, void* dst);
ZORB_API int32_t ZORBStringtoLong(const void* src, int32_t count, void* dst, int32_t capacity);
ZORB_API int32_t ZORBBuffer8to7(const uint8_t* src, int32_t length, uint8_t* dst);
ZORB_API int32_t ZORBBuffer7to8(const uint8_t* src, int32_t length, uint8_t* dst);
ZORB_API int32_t ZORBBuffertoFile(const char* path, const void* data, int32_t length);
ZORB_API int32_t ZORBFiletoBuffer(const char* path, void* buffer, int32_t capacity);

/* ---- Frame codec ---- */
ZORB_API int32_t ZORBSetCompType(int16_t type);
ZORB_API int32_t ZORBUnCompressFrame(const uint8_t* frame, int16_t* width, int16_t* height, uint8_t* picture);

/* ---- Frame deltas and run-length packing ---- */
ZORB_API int32_t ZORBDeltaFrame(const uint8_t* prev, const uint8_t* next, int32_t length, int16_t threshold,
                                uint8_t* delta);
ZORB_API int32_t ZORBApplyDelta(const uint8_t* prev, const uint8_t* delta, int32_t length, uint8_t* dst);
ZORB_API int32_t ZORBEncodeDeltaFrame(int32_t length, const uint8_t* delta, int32_t* packedLength, uint8_t* dst);
ZORB_API int32_t ZORBDecodeDeltaFrame(int32_t packedLength, const uint8_t* packed, int32_t capacity, uint8_t* dst);
ZORB_API int32_t ZORBEncodeFullFrame(int32_t length, const uint8_t* frame, int32_t* packedLength, uint8_t* dst);
ZORB_API int32_t ZORBDecodeFullFrame(int32_t packedLength, const uint8_t* packed, int32_t capacity, uint8_t* dst);

/* ---- Per-peer decoder state ---- */
ZORB_API int32_t ZORBInitUser(int16_t slot, int32_t capacity);
ZORB_API int32_t ZORBDestroyUser(int16_t slot);
ZORB_API int32_t ZORBSetUserKey(int16_t slot, const uint8_t* frame, int32_t length);
ZORB_API int32_t ZORBSetUserDelta(int16_t slot, const uint8_t* delta, int32_t length);
ZORB_API int32_t ZORBGetUserData(int16_t slot, int16_t mode, uint8_t* dst, int32_t ignored, int16_t* kind);

/* ---- Display and frame effects ---- */
ZORB_API void* ZORBDrawDibOpen(void);
ZORB_API int32_t ZORBDrawDibClose(void* h);
ZORB_API int32_t ZORBDrawDibBegin(void* h, ZorbDC* dc, int16_t dstW, int16_t dstH, int16_t srcW, int16_t srcH,
                                  int16_t bits);
ZORB_API int32_t ZORBDrawDibRealize(void* h, ZorbDC* dc);
ZORB_API int32_t ZORBDrawDibDraw(void* h, ZorbDC* dc, int16_t dstW, int16_t dstH, const uint8_t* pixels, int16_t srcW,
                                 int16_t srcH, int16_t bits);
ZORB_API int32_t ZORBDrawDibEnd(void* h);
ZORB_API int32_t ZORBSetDibSize(int16_t w, int16_t h);
ZORB_API int32_t ZORBSetText(uint8_t* picture, int16_t w, int16_t h, void* ignoredDc, int16_t x, int16_t y,
                             const char* text, int16_t length);
ZORB_API int32_t ZORBInvertFrame(uint8_t* picture, int16_t w, int16_t h);
ZORB_API int32_t ZORB2xFrame(const uint8_t* src, int16_t w, int16_t h, uint8_t* dst);

/* ---- Timed playback ---- */
ZORB_API int32_t ZORBInitPlaybackEngine(void* drawDib, ZorbDC* dc);
/* `total` is the whole message's length in bytes: nothing past it is read.
 * For a picture message: its width, -2 when the queue is full, -1 when memory
 * is lacking, -3 when the picture cannot be used (unknown size code, too
 * short, or a packed frame that does not unpack); -1, -2 and -3 queue nothing. */
ZORB_API int32_t ZORBProcessData(const uint8_t* message, int32_t total, uint8_t* payload, int32_t capacity,
                                 int16_t* kind);
ZORB_API int32_t ZORBFlushEvents(void);
ZORB_API int32_t ZORBAddDataEvent(int16_t kind, const void* data, uint32_t size, int32_t delayMs);
ZORB_API int32_t ZORBGetTimeInfo(uint32_t* clock, uint32_t* due, int16_t* writePos, int16_t* readPos);

/* ---- Video capture ---- */
ZORB_API void* ZORBCreateCaptureWindow(ZorbDC* parent, int16_t x, int16_t y, int16_t width, int16_t height);
ZORB_API int32_t ZORBDriverConnect(void* window, int16_t index);
ZORB_API int32_t ZORBDriverGetName(void* window, char* buffer, int16_t size);
ZORB_API int32_t ZORBDriverDisconnect(void* window);
ZORB_API int32_t ZORBInitCapture(int32_t ignored, void* window);
ZORB_API int32_t ZORBCloseCapture(void* window);
ZORB_API int32_t ZORBSetCapStatus(int16_t status);
ZORB_API int32_t ZORBPreview(void* window, int16_t on);
ZORB_API int32_t ZORBPreviewRate(void* window, int16_t fps);
ZORB_API int32_t ZORBPreviewScale(void* window, int16_t on);
ZORB_API int32_t ZORBSetVideoFormat(void* window, int16_t width, int16_t height);
ZORB_API int32_t ZORBGetVideoSettings(void* window, int16_t* width, int16_t* height, int16_t* bitCount,
                                      int16_t* compression, int16_t* hasSourceDialog, int16_t* hasFormatDialog,
                                      int16_t* hasDisplayDialog);
ZORB_API int32_t ZORBDlgVideoFormat(void* window);
ZORB_API int32_t ZORBDlgVideoSource(void* window);
ZORB_API int32_t ZORBDlgVideoDisplay(void* window);
ZORB_API int32_t ZORBGrabFrameNoStop(void* window);
ZORB_API int32_t ZORBGetFrame(uint8_t* dst, int32_t capacity, int16_t* width, int16_t* height);
ZORB_API int32_t ZORBGetFrameNum(void);
ZORB_API int32_t ZORBSetCompOnFrame(int16_t flag);

/* ---- Remote device control ----
 * Zoom and pan of every picture the test-picture and camera drivers capture
 * (not of file frames): zoom 0 shows the whole picture, 255 the quarter of
 * its width and height around the pan position; pan 0 puts that part at the
 * left or bottom edge, 128 in the centre, 255 at the right or top edge.
 * Values outside 0..255 count as the nearest end. ZORBInitVideum sets zoom 0
 * and pan 128, 128. Each returns 0. */
ZORB_API int32_t ZORBInitVideum(void);
ZORB_API int32_t ZORBDoLocalZoom(int16_t zoom);
ZORB_API int32_t ZORBDoLocalPan(int16_t x, int16_t y);

/* ---- Still pictures ---- */
ZORB_API int32_t ZORBCompressStill(const uint8_t* picture, int16_t w, int16_t h, int16_t quality, uint8_t* out,
                                   int32_t capacity);
ZORB_API int32_t ZORBCompressStillFile(const uint8_t* picture, int16_t w, int16_t h, int16_t quality, const char* path);
ZORB_API int32_t ZORBUnCompressStill(const uint8_t* jpeg, int32_t length, int16_t* w, int16_t* h, uint8_t* out);
ZORB_API int32_t ZORBUnCompressStillFile(const char* path, int16_t* w, int16_t* h, uint8_t* out);

#ifdef __cplusplus
}
#endif

#endif
