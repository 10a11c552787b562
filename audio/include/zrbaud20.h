/* The Zorbi audio engine: sound capture and playback in blocks of 8-bit
 * mono samples at 8000 per second, and GSM speech packets.
 *
 * Conventions: 16-bit arguments are int16_t, 32-bit ones int32_t, results
 * int32_t; handles are pointer-sized. The caller owns every buffer it passes. */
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

/* ---- Capture and playback ---- */
ZORB_API int32_t ZORBInitAudioIn(int32_t ignored1, int32_t ignored2, intptr_t* handle);
ZORB_API int32_t ZORBStartAudioIn(intptr_t handle);
ZORB_API int32_t ZORBStopAudioIn(intptr_t handle);
ZORB_API int32_t ZORBResetAudioIn(intptr_t handle);
ZORB_API int32_t ZORBCloseAudioIn(intptr_t handle);
ZORB_API int32_t ZORBStatusAudioIn(intptr_t ignored);
ZORB_API int32_t ZORBGetAudioIn(uint8_t* buffer);
ZORB_API int32_t ZORBInitAudioOut(int32_t ignored1, int32_t ignored2, intptr_t* handle);
ZORB_API int32_t ZORBStatusAudioOut(intptr_t ignored);
ZORB_API int32_t ZORBSetAudioOut(intptr_t ignored, const uint8_t* bytes, int16_t count);
ZORB_API int32_t ZORBStopAudioOut(intptr_t handle);
ZORB_API int32_t ZORBCloseAudioOut(intptr_t handle);
ZORB_API int32_t ZORBHasAudio(void);
ZORB_API int32_t ZORBGetVolumeOut(void);
ZORB_API int32_t ZORBSetVolumeOut(int16_t percent);

/* ---- Speech packets ---- */
ZORB_API int32_t ZORBStartGSM(void);
ZORB_API int32_t ZORBStopGSM(void);
ZORB_API int32_t ZORBCompressAudioGSM(uint8_t* samples, int16_t count, int16_t quality, uint8_t* packet);
ZORB_API int32_t ZORBUnCompressAudioGSM(const uint8_t* packet, int16_t length, uint8_t* samples);

#ifdef __cplusplus
}
#endif

#endif
