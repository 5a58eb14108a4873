#pragma once
// Native side of the GPU texture plugin, on the channel "gpupane":
//   registerTexture (no arguments) -> a texture id in the engine's TextureRegistry
//   output {"id": int}             -> the native pointer the core renders into; null for an unknown id
//   unregisterTexture {"id": int}  -> the id once closed (waits for a draw under way); null for an
//                                     unknown id
// This machine has no GPU surfaces: the texture is a pixel surface behind the same pointer record
// as a pixel-buffer texture, which a core with GPU rendering could draw into. The stand-in core
// reports no GPU rendering, so the app never hands these to it; the channel answers all the same.

namespace uiengine {
class PluginRegistrar;
}

inline constexpr const char* kGpupaneRegistrarName = "GpupanePluginCApi";
inline constexpr const char* kGpupaneChannelName = "gpupane";

void GpupanePluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar);
