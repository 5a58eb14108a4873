#pragma once
// Native side of the RGBA pixel-buffer texture plugin, on the channel "pixelpane":
//   createTexture {"key": int}  -> the texture id in the engine's TextureRegistry (a key already in
//                                  use answers its texture's id)
//   getTexturePtr {"key": int}  -> the native pointer (TavrisolTextureTarget*) for the core; null
//                                  for an unknown key
//   closeTexture  {"key": int}  -> true once closed (waits for a draw under way), false for an
//                                  unknown key
// Arguments that are not a map with an integer "key" answer the error "bad_arguments". The
// engine's textures all close when the engine ends.

namespace uiengine {
class PluginRegistrar;
}

inline constexpr const char* kPixelpaneRegistrarName = "PixelpanePluginCApi";
inline constexpr const char* kPixelpaneChannelName = "pixelpane";

// Registers once per engine; later registrations on the same registrar are ignored.
void PixelpanePluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar);
