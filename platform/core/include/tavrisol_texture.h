/* What a texture pointer handed to the core points at. The texture plugins give the app this
 * record's address as the display's native texture pointer; the app passes it to the core with
 * session_register_pixelbuffer_texture / session_register_gpu_texture, and the core draws each
 * new frame of that display through it from one of its own threads until 0 is registered. */
#ifndef TAVRISOL_TEXTURE_H
#define TAVRISOL_TEXTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One frame: width x height pixels, 4 bytes each (R, G, B, A), rows `stride` bytes apart. The
 * bytes are valid only during the call; the texture copies what it keeps. */
typedef void (*TavrisolTextureDrawFn)(void* user, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride);

typedef struct TavrisolTextureTarget {
  void* user;
  TavrisolTextureDrawFn draw;
} TavrisolTextureTarget;

#ifdef __cplusplus
}
#endif

#endif
