// The shell's sound interface (IShellSound) over the program's sound layer:
// the sound device, SoundObject and CMusicPlayer. The main routine installs
// it with SetShellSound(CreateShellSoundLayer()) before Create.
//
// Main thread only.
#pragma once

#include "D3DApplication/ShellServices.h"

#include <memory>

std::shared_ptr<IShellSound> CreateShellSoundLayer();
