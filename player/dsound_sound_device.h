// The DirectSound sound device (Windows only): wraps an IDirectSound and the looping secondary
// buffers it creates in the SoundDevice seam. The player gets it from createDefaultSoundDevice;
// tests wrap a scripted IDirectSound of their own.
//
// Threading: as every SoundDevice, used by one thread at a time (the stream thread).
#pragma once

#include <memory>

#include "player/sound_device.h"

struct IDirectSound;

namespace corv {

// Takes over the caller's reference to `device` (released with the returned device).
std::unique_ptr<SoundDevice> wrapDirectSound(IDirectSound* device);

}  // namespace corv
