/* The Zorbi audio engine: sound capture and playback in blocks of 8-bit
 * mono samples at 8000 per second, and GSM speech packets.
 *
 * Conventions: 16-bit arguments are int16_t, 32-bit ones int32_t, results
 * int32_t; handles are pointer-sized. The caller owns every buffer it passes.
 * No C++ exception leaves a function. */
#ifndef ZRBAUD20_H
#define ZRBAUD20_H

#include <stdint.h>

#if defined(ZORB_BUILDING_LIBRARY)
#define ZORB_API __attribute__((visibility("default")))
#else
#define ZORB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sound and packet sizes ---- */
#define ZORB_AUDIO_SAMPLE_RATE 8000 /* samples per second; one byte each */
#define ZORB_AUDIO_SILENCE 128      /* the sample value of silence */
#define ZORB_AUDIO_BLOCK_BYTES 1600 /* a recorded block (200 ms): ZORBGetAudioIn's buffer */
#define ZORB_AUDIO_QUEUED_BLOCKS 25 /* recorded blocks kept until collected */

/* Speech packets: one quality byte, then GSM frames of 33 bytes, each coding
 * 160 samples (at radio quality every second sample is coded and the rest
 * rebuilt on expansion, so a frame stands for 320). */
enum { ZORB_QUALITY_PHONE = 0, ZORB_QUALITY_RADIO = 1 };
#define ZORB_GSM_FRAME_BYTES 33
#define ZORB_GSM_FRAME_SAMPLES 160
#define ZORB_RADIO_MAX_SAMPLES 8000 /* a radio packet expands to at most this many */
/* Bytes of the packet that compressing `samples` samples at phone quality
 * makes (the most at any quality). */
#define ZORB_GSM_PACKET_BYTES(samples) \
    (1 + ZORB_GSM_FRAME_BYTES * (((samples) + ZORB_GSM_FRAME_SAMPLES - 1) / ZORB_GSM_FRAME_SAMPLES))

/* Device results of the capture and playback calls. */
enum {
    ZORB_AUDIO_OK = 0,
    ZORB_AUDIO_ERROR = 1,          /* unspecified device failure */
    ZORB_AUDIO_ALLOCATED = 4,      /* device busy */
    ZORB_AUDIO_INVALID_HANDLE = 5, /* closed or unknown handle */
    ZORB_AUDIO_NO_MEMORY = 7,      /* also when the library fails internally */
    ZORB_AUDIO_BAD_FORMAT = 32,
    ZORB_AUDIO_STILL_PLAYING = 33, /* close while blocks are queued */
    ZORB_AUDIO_NO_DEVICE = -10,
    ZORB_AUDIO_DENIED = -13 /* no permission to open the device */
};

/* ---- Choosing the devices ----
 * Directions: recording (the microphone) and playback (the speaker). */
enum { ZORB_AUDIO_INPUT = 0, ZORB_AUDIO_OUTPUT = 1 };
/* Names the device the next open of that direction uses (an ALSA PCM name);
 * null or empty is the system default. ZORBI_ALSA_DEVICE overrides it.
 * Returns 0, or -1 for an unknown direction. Any thread. */
ZORB_API int32_t ZORBSetAudioDevice(int16_t direction, const char* name);
/* Describes the device at `index` (from 0) of those a user can choose for
 * that direction: the name to pass to ZORBSetAudioDevice and what it is,
 * each cut to its buffer's size - 1 characters. 1 when the index holds a
 * device, else 0. The list is read afresh for index 0. */
ZORB_API int32_t ZORBGetAudioDevice(int16_t direction, int16_t index, char* name, int16_t nameSize, char* description,
                                    int16_t descriptionSize);

/* ---- Capture and playback ----
 * Call these from one thread, the program's. Each device runs a thread of
 * its own: recorded blocks come back on it and wait in the library until
 * ZORBGetAudioIn collects them; played blocks are released on it. */
/* Opens the input device and starts recording into it, storing its handle:
 * ZORB_AUDIO_OK or a device result. An input device still open is closed. */
ZORB_API int32_t ZORBInitAudioIn(int32_t ignored1, int32_t ignored2, intptr_t* handle);
/* Resume, pause, return every buffer, and close the input device: each
 * ZORB_AUDIO_OK, ZORB_AUDIO_INVALID_HANDLE for another handle, or a device
 * result. */
ZORB_API int32_t ZORBStartAudioIn(intptr_t handle);
ZORB_API int32_t ZORBStopAudioIn(intptr_t handle);
ZORB_API int32_t ZORBResetAudioIn(intptr_t handle);
ZORB_API int32_t ZORBCloseAudioIn(intptr_t handle);
/* The number of recorded blocks waiting, 0 .. ZORB_AUDIO_QUEUED_BLOCKS. */
ZORB_API int32_t ZORBStatusAudioIn(intptr_t ignored);
/* Moves the oldest recorded block into `buffer` (ZORB_AUDIO_BLOCK_BYTES
 * long): its length, or 0 when none waits. */
ZORB_API int32_t ZORBGetAudioIn(uint8_t* buffer);
/* Opens the output device, storing its handle: ZORB_AUDIO_OK or a device
 * result. An output device still open is closed, dropping what it held. */
ZORB_API int32_t ZORBInitAudioOut(int32_t ignored1, int32_t ignored2, intptr_t* handle);
/* 1 while the output device is open and has not run dry, else 0. */
ZORB_API int32_t ZORBStatusAudioOut(intptr_t ignored);
/* Queues a copy of `count` samples at the output volume: ZORB_AUDIO_OK,
 * ZORB_AUDIO_INVALID_HANDLE when no output device is open, or a device
 * result. */
ZORB_API int32_t ZORBSetAudioOut(intptr_t ignored, const uint8_t* bytes, int16_t count);
/* Return every queued block, and close the output device: ZORB_AUDIO_OK,
 * ZORB_AUDIO_INVALID_HANDLE for another handle, or a device result. */
ZORB_API int32_t ZORBStopAudioOut(intptr_t handle);
ZORB_API int32_t ZORBCloseAudioOut(intptr_t handle);
/* 1 when an output device exists, else 0. */
ZORB_API int32_t ZORBHasAudio(void);
/* The output volume in percent; setting it clamps to 0..100 and returns 0.
 * Any thread. */
ZORB_API int32_t ZORBGetVolumeOut(void);
ZORB_API int32_t ZORBSetVolumeOut(int16_t percent);

/* ---- Microphone processing ----
 * What recorded sound goes through before it is collected, for the whole
 * library; it takes effect within one block. Both are off until set. */
#define ZORB_AUDIO_ECHO_CANCEL 1    /* remove what the speaker played from what the microphone heard */
#define ZORB_AUDIO_NOISE_SUPPRESS 2 /* lower steady background noise */
/* Sets the processing flags above (other bits are ignored); returns 0. Any thread. */
ZORB_API int32_t ZORBSetAudioProcessing(int32_t flags);
/* The processing flags in force. */
ZORB_API int32_t ZORBGetAudioProcessing(void);

/* ---- Speech packets ----
 * One coder state per direction, shared: call these from one thread. */
/* Fresh coder states: 0, or -1 when memory is lacking. */
ZORB_API int32_t ZORBStartGSM(void);
/* Releases them (a later call starts afresh); returns 0. */
ZORB_API int32_t ZORBStopGSM(void);
/* Codes `count` samples at `quality` into `packet` (room for
 * ZORB_GSM_PACKET_BYTES(count)); at radio quality the samples are thinned in
 * place. Returns the packet's length, 0 for a null packet. */
ZORB_API int32_t ZORBCompressAudioGSM(uint8_t* samples, int16_t count, int16_t quality, uint8_t* packet);
/* Expands a packet of `length` bytes into `samples` (room for 160 per frame,
 * 320 at radio quality): the sample count, 0 for none. */
ZORB_API int32_t ZORBUnCompressAudioGSM(const uint8_t* packet, int16_t length, uint8_t* samples);

#ifdef __cplusplus
}
#endif

#endif
