/* The Zorbi video engine: capture, the frame codec, deltas and packing,
 * timed playback, display and still pictures, as plain C functions.
 *
 * Conventions: 16-bit arguments are int16_t, 32-bit ones int32_t; every
 * result is int32_t (0 or a byte count for success, small negative numbers
 * for the engine's own failures) unless it is a handle. The caller owns every
 * buffer it passes. No C++ exception leaves a function: an internal failure
 * (memory, a thread that cannot start) gives the failure result it names.
 *
 * Threads: the engine state (capture, per-peer slots, playback) is the
 * program's to drive from one thread, its own; the functions marked "any
 * thread" use no engine state or only state safe to share. The engine runs
 * two kinds of threads of its own, the playback timer and a preview thread
 * per capture window; they only draw into drawing targets, under the
 * target's lock. */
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

/* ---- Peer data messages ----
 * A message is a three-letter tag, the payload's length in five ASCII
 * digits, the payload, and a trailer. Each tag names a kind. */
#define ZORB_TAG_BYTES 3
#define ZORB_LENGTH_DIGITS 5
#define ZORB_TAG_PICTURE "VID"      /* a coded frame as it is */
#define ZORB_TAG_PACKED_FULL "KEN"  /* a coded frame, run-length packed whole */
#define ZORB_TAG_PACKED_DELTA "DEN" /* the packed change to the last frame */
#define ZORB_TAG_SPEECH "AUD"
#define ZORB_TAG_TEXT "TXT"
#define ZORB_TAG_DATA1 "DT1"
#define ZORB_TAG_DATA2 "DT2"
#define ZORB_TAG_DATA3 "DT3"
#define ZORB_TAG_DATA4 "DT4"

/* The kinds ZORBProcessData reports (and ZORBAddDataEvent queues). */
enum {
    ZORB_KIND_NOTHING = 0, /* no known tag */
    ZORB_KIND_PICTURE = 1, /* VID, KEN or DEN */
    ZORB_KIND_SPEECH = 2,
    ZORB_KIND_TEXT = 3,
    ZORB_KIND_DATA1 = 4,
    ZORB_KIND_DATA2 = 5,
    ZORB_KIND_DATA3 = 6,
    ZORB_KIND_DATA4 = 7
};

/* Failures of ZORBProcessData (picture messages) and ZORBAddDataEvent. */
enum {
    ZORB_PLAYBACK_NO_MEMORY = -1,
    ZORB_PLAYBACK_QUEUE_FULL = -2,
    ZORB_PLAYBACK_UNUSABLE = -3 /* unknown size code, too short, or does not unpack */
};

/* Compression types of coded frames (ZORBSetCompType, byte 0 of a frame). */
enum {
    ZORB_COMP_COLOUR = 6,    /* luma and two chroma planes from 24-bit pictures */
    ZORB_COMP_GREY = 7,      /* luma only, from grey samples 0..15 */
    ZORB_COMP_GREY_ALIAS = 9 /* decoded exactly like ZORB_COMP_GREY; never written */
};

/* Per-peer decoder slots: ZORBGetUserData's modes and the kinds it reports. */
#define ZORB_PEER_SLOTS 100
#define ZORB_PEER_MAX_FRAME 32767 /* longest frame or delta a slot takes */
enum {
    ZORB_USER_MODE_DELTA = 1, /* a packed delta when it packs small enough */
    ZORB_USER_MODE_FULL = 2   /* always the newest frame packed whole */
};
enum {
    ZORB_USER_KIND_NOTHING = 0,
    ZORB_USER_KIND_PACKED_DELTA = 1, /* unpack with ZORBDecodeDeltaFrame */
    ZORB_USER_KIND_PACKED_FULL = 2   /* unpack with ZORBDecodeFullFrame */
};

/* ---- Engine frame and buffer utilities ---- */
/* Makes the latest-frame buffers, frees every peer slot and puts the display
 * size back to 160 x 120; returns 0 (a buffer that cannot be allocated stays
 * empty and the capture path then stores nothing). Program thread. */
ZORB_API int32_t ZORBInitialize(int32_t ignored);
/* Stops the playback timer and every capture window (their threads are
 * joined), then releases the buffers and peer slots; returns 0, or -1 when a
 * thread cannot be stopped. Program thread. */
ZORB_API int32_t ZORBTerminate(void);
/* Reserved entry points; each returns 0. Any thread. */
ZORB_API int32_t ZORB_H263Man(void);
ZORB_API int32_t ZORB_G723Man(void);
ZORB_API int32_t ZORB_H323SessionMan(void);
/* The byte copies and the seven-bit form of a byte string (seven bytes
 * become eight, the last gathering their top bits) use no engine state.
 * They return the bytes copied or written; a length of 0 or less copies
 * nothing. ZORBStringtoLong copies at most 32767 bytes. Any thread. */
ZORB_API int32_t ZORBCopyBuffer(const void* src, uint32_t count, void* dst);
ZORB_API int32_t ZORBLongtoString(const void* src, int32_t count, void* dst);
ZORB_API int32_t ZORBStringtoLong(const void* src, int32_t count, void* dst, int32_t capacity);
ZORB_API int32_t ZORBBuffer8to7(const uint8_t* src, int32_t length, uint8_t* dst);
ZORB_API int32_t ZORBBuffer7to8(const uint8_t* src, int32_t length, uint8_t* dst);
/* Writes `length` bytes to the file at `path`: the bytes written, or -1 when
 * the file cannot be opened. Any thread. */
ZORB_API int32_t ZORBBuffertoFile(const char* path, const void* data, int32_t length);
/* Reads up to `capacity` bytes of the file at `path`: the bytes read, or -2
 * when the file cannot be opened. Any thread. */
ZORB_API int32_t ZORBFiletoBuffer(const char* path, void* buffer, int32_t capacity);

/* ---- Frame codec ---- */
/* Sets the compression type (ZORB_COMP_*) the capture path codes frames
 * with; returns 0. Program thread. */
ZORB_API int32_t ZORBSetCompType(int16_t type);
/* Decodes a coded frame into a bottom-up 24-bit picture and stores its size:
 * the picture's byte count, or 1 when the type or size code is unknown (for
 * an unknown size code the size stored is 0 x 0). Any thread. */
ZORB_API int32_t ZORBUnCompressFrame(const uint8_t* frame, int16_t* width, int16_t* height, uint8_t* picture);

/* ---- Frame deltas and run-length packing ----
 * No engine state; any thread. */
/* Writes the delta from `prev` to `next` (the two header bytes as they are,
 * then unchanged bytes as 0 and a changed 0 as 1): the number of changed
 * bytes, 0 for a frame no longer than its header. */
ZORB_API int32_t ZORBDeltaFrame(const uint8_t* prev, const uint8_t* next, int32_t length, int16_t threshold,
                                uint8_t* delta);
/* Applies a delta to `prev` into `dst` (which may be `prev`); returns 0. */
ZORB_API int32_t ZORBApplyDelta(const uint8_t* prev, const uint8_t* delta, int32_t length, uint8_t* dst);
/* The packers return `length` with the packed length stored, or 0 (packed
 * length 0) when the packing would be longer than its input; `dst` holds
 * `length` bytes. The unpackers return the bytes produced, or 0 when they
 * would exceed `capacity` or the packed bytes end inside a token. */
ZORB_API int32_t ZORBEncodeDeltaFrame(int32_t length, const uint8_t* delta, int32_t* packedLength, uint8_t* dst);
ZORB_API int32_t ZORBDecodeDeltaFrame(int32_t packedLength, const uint8_t* packed, int32_t capacity, uint8_t* dst);
ZORB_API int32_t ZORBEncodeFullFrame(int32_t length, const uint8_t* frame, int32_t* packedLength, uint8_t* dst);
ZORB_API int32_t ZORBDecodeFullFrame(int32_t packedLength, const uint8_t* packed, int32_t capacity, uint8_t* dst);

/* ---- Per-peer decoder state ----
 * Slots 0 .. ZORB_PEER_SLOTS - 1; a slot outside gives -1. Program thread. */
/* Opens the slot afresh for frames of up to `capacity` bytes; returns 0
 * (without memory the slot stays free and later calls refuse it). */
ZORB_API int32_t ZORBInitUser(int16_t slot, int32_t capacity);
/* Frees the slot; returns 0. */
ZORB_API int32_t ZORBDestroyUser(int16_t slot);
/* Sets the key frame: its length, or -1 for a free slot or a length that is
 * 0 or less, above the capacity or above ZORB_PEER_MAX_FRAME. */
ZORB_API int32_t ZORBSetUserKey(int16_t slot, const uint8_t* frame, int32_t length);
/* Adds a delta to the pending one: the number of its nonzero bytes taken,
 * 0 for an empty delta (which clears the pending one), -1 as above. */
ZORB_API int32_t ZORBSetUserDelta(int16_t slot, const uint8_t* delta, int32_t length);
/* Packs the slot's newest frame by `mode` (ZORB_USER_MODE_*) into `dst` and
 * stores the packing in `kind` (ZORB_USER_KIND_*): the packed length, or -1
 * with kind ZORB_USER_KIND_NOTHING when the slot holds no frame. */
ZORB_API int32_t ZORBGetUserData(int16_t slot, int16_t mode, uint8_t* dst, int32_t ignored, int16_t* kind);

/* ---- Display and frame effects ---- */
/* A drawing handle for the calls below, or null without memory; the caller
 * closes it with ZORBDrawDibClose. The handle calls lock the handle, so the
 * playback timer and the program may share one: any thread. */
ZORB_API void* ZORBDrawDibOpen(void);
/* Close, Begin, Draw and End return 1, or 0 for a null handle (Begin and
 * Draw also for a depth other than 24 bits or an empty size, Draw when
 * nothing was drawn). */
ZORB_API int32_t ZORBDrawDibClose(void* h);
ZORB_API int32_t ZORBDrawDibBegin(void* h, ZorbDC* dc, int16_t dstW, int16_t dstH, int16_t srcW, int16_t srcH,
                                  int16_t bits);
/* Nothing to realize on a true-colour target; returns 0. */
ZORB_API int32_t ZORBDrawDibRealize(void* h, ZorbDC* dc);
ZORB_API int32_t ZORBDrawDibDraw(void* h, ZorbDC* dc, int16_t dstW, int16_t dstH, const uint8_t* pixels, int16_t srcW,
                                 int16_t srcH, int16_t bits);
ZORB_API int32_t ZORBDrawDibEnd(void* h);
/* The size received pictures are drawn at; returns 0. Any thread (the
 * playback timer reads it). */
ZORB_API int32_t ZORBSetDibSize(int16_t w, int16_t h);
/* The picture operations below use no engine state; any thread.
 * ZORBSetText captions the top of the picture: the rows it went through
 * (h), or 0 for a null or empty picture. ZORBInvertFrame returns 0;
 * ZORB2xFrame the bytes written (4 * w * h), 0 for a null or empty one. */
ZORB_API int32_t ZORBSetText(uint8_t* picture, int16_t w, int16_t h, void* ignoredDc, int16_t x, int16_t y,
                             const char* text, int16_t length);
ZORB_API int32_t ZORBInvertFrame(uint8_t* picture, int16_t w, int16_t h);
ZORB_API int32_t ZORB2xFrame(const uint8_t* src, int16_t w, int16_t h, uint8_t* dst);

/* ---- Timed playback ----
 * Received pictures are drawn by the engine's playback timer thread; the
 * calls themselves belong to the program thread. */
/* Empties the queue and starts the timer drawing through `drawDib` into
 * `dc`: 0, or -1 when the timer thread cannot start. */
ZORB_API int32_t ZORBInitPlaybackEngine(void* drawDib, ZorbDC* dc);
/* Names the message's kind in `kind` (ZORB_KIND_*) and copies up to
 * `capacity` bytes of its payload. `total` is the whole message's length in
 * bytes: nothing past it is read. Returns the declared length for an unknown
 * tag, the bytes copied for a message other than a picture, and for a
 * picture message its width or ZORB_PLAYBACK_QUEUE_FULL,
 * ZORB_PLAYBACK_NO_MEMORY or ZORB_PLAYBACK_UNUSABLE, which queue nothing;
 * ZORB_PLAYBACK_NO_MEMORY also when the engine fails internally. */
ZORB_API int32_t ZORBProcessData(const uint8_t* message, int32_t total, uint8_t* payload, int32_t capacity,
                                 int16_t* kind);
/* Drops every queued event; returns 0, or -1 when the engine fails
 * internally. */
ZORB_API int32_t ZORBFlushEvents(void);
/* Queues a copy of `size` bytes as an event of `kind` due in `delayMs`: its
 * queue position, or ZORB_PLAYBACK_QUEUE_FULL or ZORB_PLAYBACK_NO_MEMORY. */
ZORB_API int32_t ZORBAddDataEvent(int16_t kind, const void* data, uint32_t size, int32_t delayMs);
/* Stores the millisecond clock, the due time at the read position and the
 * queue positions; returns 0, or -1 when the engine fails internally. */
ZORB_API int32_t ZORBGetTimeInfo(uint32_t* clock, uint32_t* due, int16_t* writePos, int16_t* readPos);

/* ---- Video capture ----
 * Program thread. A window's preview runs on a thread of its own that
 * draws into the parent target; grabbed frames are delivered on the program
 * thread by the next call that reads the capture. */
/* A new capture window over the rectangle of `parent`, or null when it
 * cannot be made. Windows live until ZORBTerminate. */
ZORB_API void* ZORBCreateCaptureWindow(ZorbDC* parent, int16_t x, int16_t y, int16_t width, int16_t height);
/* Driver indexes 0 .. ZORB_DRIVER_INDEXES - 1. Index 0 is the system
 * default, chosen by ZORBI_VIDEO_DRIVER (the first camera unless it names
 * another driver); indexes 1 .. 9 are the cameras in device order. */
#define ZORB_DRIVER_INDEXES 10
/* Describes the camera at `index` (1 .. 9): its card name and the device
 * path that opens it, each cut to its buffer's size - 1 characters. 1 when
 * the index holds a camera, else 0. */
ZORB_API int32_t ZORBDriverDescription(int16_t index, char* name, int16_t nameSize, char* device, int16_t deviceSize);
/* The window calls below return 1 for success and 0 for failure or a handle
 * that is no live window, unless said otherwise. A window goes on wanting
 * the driver it was connected to, even when the connect failed: when a
 * device comes back (for index 0: when any camera comes) it is connected
 * again by itself, with the window's preview and frame callback. */
ZORB_API int32_t ZORBDriverConnect(void* window, int16_t index);
/* Copies the connected driver's name (cut to size - 1 characters). */
ZORB_API int32_t ZORBDriverGetName(void* window, char* buffer, int16_t size);
ZORB_API int32_t ZORBDriverDisconnect(void* window);
/* What a window's capture is doing (ZORB_CAPTURE_*), with the path of the
 * device it is about copied into `device` (empty when none). A camera that
 * stopped for good is let go here, and one that came back is connected. */
enum {
    ZORB_CAPTURE_RUNNING = 0,   /* a driver is connected and delivering */
    ZORB_CAPTURE_NO_DRIVER = 1, /* none asked for, or no live window */
    ZORB_CAPTURE_NO_DEVICE = 2, /* no such device, or it does not capture */
    ZORB_CAPTURE_GONE = 3,      /* unplugged while capturing; waited for */
    ZORB_CAPTURE_DENIED = 4,    /* no permission to open the device */
    ZORB_CAPTURE_BUSY = 5,      /* another program holds it */
    ZORB_CAPTURE_FORMAT = 6     /* it refused every format the engine takes */
};
ZORB_API int32_t ZORBDriverStatus(void* window, char* device, int16_t deviceSize);
/* Starts delivering grabbed frames: 0, or -20 for no live window. */
ZORB_API int32_t ZORBInitCapture(int32_t ignored, void* window);
/* Stops delivering them; returns 0. */
ZORB_API int32_t ZORBCloseCapture(void* window);
/* Returns 0. */
ZORB_API int32_t ZORBSetCapStatus(int16_t status);
ZORB_API int32_t ZORBPreview(void* window, int16_t on);
ZORB_API int32_t ZORBPreviewRate(void* window, int16_t fps);
ZORB_API int32_t ZORBPreviewScale(void* window, int16_t on);
ZORB_API int32_t ZORBSetVideoFormat(void* window, int16_t width, int16_t height);
/* Stores the connected driver's format: 0, or -2 without a driver or a live
 * window. */
ZORB_API int32_t ZORBGetVideoSettings(void* window, int16_t* width, int16_t* height, int16_t* bitCount,
                                      int16_t* compression, int16_t* hasSourceDialog, int16_t* hasFormatDialog,
                                      int16_t* hasDisplayDialog);
/* No driver has a dialog; each returns 0. */
ZORB_API int32_t ZORBDlgVideoFormat(void* window);
ZORB_API int32_t ZORBDlgVideoSource(void* window);
ZORB_API int32_t ZORBDlgVideoDisplay(void* window);
/* Asks for the next frame; it is delivered now or by a later read. */
ZORB_API int32_t ZORBGrabFrameNoStop(void* window);
/* Copies up to `capacity` bytes of the latest (coded) frame and stores its
 * size: the bytes copied, or 0 when there is none. */
ZORB_API int32_t ZORBGetFrame(uint8_t* dst, int32_t capacity, int16_t* width, int16_t* height);
/* The number of frames delivered, counting 0 .. 4096 and round again. */
ZORB_API int32_t ZORBGetFrameNum(void);
/* Whether captured frames are coded (1) or kept raw (0); returns 0. */
ZORB_API int32_t ZORBSetCompOnFrame(int16_t flag);

/* ---- Remote device control ----
 * Zoom and pan of every picture the test-picture and camera drivers capture
 * (not of file frames): zoom 0 shows the whole picture, 255 the quarter of
 * its width and height around the pan position; pan 0 puts that part at the
 * left or bottom edge, 128 in the centre, 255 at the right or top edge.
 * Values outside 0..255 count as the nearest end. ZORBInitVideum sets zoom 0
 * and pan 128, 128. Each returns 0. Any thread (preview threads read them). */
ZORB_API int32_t ZORBInitVideum(void);
ZORB_API int32_t ZORBDoLocalZoom(int16_t zoom);
ZORB_API int32_t ZORBDoLocalPan(int16_t x, int16_t y);

/* ---- Still pictures ----
 * JPEG pictures from and into bottom-up 24-bit ones. No engine state; any
 * thread. The results: -1 for unusable arguments or a file that cannot be
 * opened or written, -3 when the JPEG coder fails. */
/* The JPEG's bytes stored in `out` (at most `capacity`), or -2 when its
 * temporary file fails. */
ZORB_API int32_t ZORBCompressStill(const uint8_t* picture, int16_t w, int16_t h, int16_t quality, uint8_t* out,
                                   int32_t capacity);
/* 0 when the file was written. */
ZORB_API int32_t ZORBCompressStillFile(const uint8_t* picture, int16_t w, int16_t h, int16_t quality, const char* path);
/* The picture's bytes (top row first) with its size stored. */
ZORB_API int32_t ZORBUnCompressStill(const uint8_t* jpeg, int32_t length, int16_t* w, int16_t* h, uint8_t* out);
ZORB_API int32_t ZORBUnCompressStillFile(const char* path, int16_t* w, int16_t* h, uint8_t* out);

#ifdef __cplusplus
}

/* Holds a drawing target's lock for a scope (C++ callers only). */
class ZorbDCLock {
public:
    explicit ZorbDCLock(ZorbDC& dc) : lock_(dc.lock) { pthread_mutex_lock(&lock_); }
    ~ZorbDCLock() { pthread_mutex_unlock(&lock_); }
    ZorbDCLock(const ZorbDCLock&) = delete;
    ZorbDCLock& operator=(const ZorbDCLock&) = delete;

private:
    pthread_mutex_t& lock_;
};
#endif

#endif
